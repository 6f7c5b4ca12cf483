#!/bin/sh
# Files of random bytes around the SHA-256 hasher's 1 MiB blocks and its queue of 8, with
# sha256sum's digests of them in SHA256SUMS: made on the build machine, read by the tests on
# Linux and under Wine alike.
set -eu
folder="$1"
mkdir -p "$folder"
cd "$folder"
rm -f bytes-* SHA256SUMS
for size in 0 1 55 64 1048575 1048576 1048577 3145728 9449529; do
    head -c "$size" /dev/urandom >"bytes-$size"
done
sha256sum bytes-* >SHA256SUMS.new
mv SHA256SUMS.new SHA256SUMS
