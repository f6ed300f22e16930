# The measuring helpers of the bench scripts, sourced by them.

# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
# The peak resident memory in KB of "$@".
peakkb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
# Nanoseconds that "$@" takes, read from the shell's clock without starting a
# process (bash 5).
timed() {
  local t0=${EPOCHREALTIME/[.,]/}
  "$@" >/dev/null 2>&1 || true
  local t1=${EPOCHREALTIME/[.,]/}
  echo $(((10#$t1 - 10#$t0) * 1000))
}
# The median of the ratios of two files of times, line by line.
pairedratio() { paste "$1" "$2" | awk '{print $1/$2}' | median; }
