#!/usr/bin/env python3
"""Reads a batch report's CSV with Python's csv module and compares it with what the test expects.

usage: check_report.py REPORT.csv EXPECTED.json
EXPECTED.json: {"columns": [...], "rows": [{"column": "value", ...}, ...]} - every row must hold
exactly the expected columns, and each value given must be there as given ("<nonempty>": any
text but the empty one). Prints every difference
and exits 1 when there is one."""
import csv
import json
import sys

with open(sys.argv[2], encoding="utf-8") as f:
    expected = json.load(f)
with open(sys.argv[1], newline="", encoding="utf-8") as f:
    reader = csv.DictReader(f, strict=True)
    rows = list(reader)
    columns = reader.fieldnames
problems = []
if columns != expected["columns"]:
    problems.append(f"columns {columns} != {expected['columns']}")
if len(rows) != len(expected["rows"]):
    problems.append(f"{len(rows)} rows, expected {len(expected['rows'])}")
for number, (row, want) in enumerate(zip(rows, expected["rows"]), 1):
    if None in row or any(value is None for value in row.values()):
        problems.append(f"row {number}: wrong number of fields")
    for key, value in want.items():
        if value == "<nonempty>" and row.get(key):
            continue
        if row.get(key) != value:
            problems.append(f"row {number} {key}: {row.get(key)!r} != {value!r}")
for p in problems:
    print(p)
sys.exit(1 if problems else 0)
