# Helpers of the benchmark scripts (sourced): the median of numbers on standard input, the time
# now in seconds, and MB/s of BYTES between two times.
median() { sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
now() { date +%s.%N; }
mbps() { awk -v b="$1" -v s="$2" -v e="$3" 'BEGIN {printf "%.1f", b / (e - s) / 1e6}'; }
