# What the console benchmarks beside it share (sourced, never run on its own): where they build
# and work, the programs they time, and their timing helpers. A script starts with
#   source "$(dirname "$0")/bench-common.bash"
#   bench_args <work folder name> <rounds by default> "$@"
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
corpus=$root/../shared/corpus
# Put before every timed command by seconds (a real-time scheduler, say); nothing by default.
bench_runner=()

# bench_args <name> <rounds> [release build dir] [work dir]: sets build (else build-bench of this
# checkout), work (else <name> in the build), runs (RUNS, else rounds) and harvane.
bench_args() {
  build=${3:-$root/build-bench}
  work=${4:-$build/$1}
  runs=${RUNS:-$2}
  harvane=$build/bin/Harvane
}

# need_built <program>...: stops with a line unless every program is built in $build/bin.
need_built() {
  local names=$1 i program
  for ((i = 2; i <= $#; i++)); do
    if ((i == $#)); then names+=" and ${!i}"; else names+=", ${!i}"; fi
  done
  for program; do
    [[ -x $build/bin/$program ]] || { echo "build $names in $build first" >&2; exit 1; }
  done
}

need_corpus() { [[ -d $corpus ]] || { echo "no corpus at $corpus" >&2; exit 1; }; }

# private_program <program> <folder> [settings]: a copy of the program as <folder>/Harvane, so
# that no settings file of the user changes its options; with settings, its Harvane.ini.
private_program() {
  mkdir -p "$2"
  cp "$1" "$2/Harvane"
  rm -f "$2/Harvane.ini" "$2/config.ini"
  if [[ -n ${3:-} ]]; then printf '%s' "$3" > "$2/Harvane.ini"; fi
}

# copy_corpus <folder>: the corpus banks below folder, in the corpus's own tree.
copy_corpus() {
  local bank rel
  while IFS= read -r -d '' bank; do
    rel=${bank#"$corpus"/}
    mkdir -p "$1/$(dirname "$rel")"
    cp "$bank" "$1/$rel"
  done < <(find "$corpus" -type f \( -name '*.fsb' -o -name '*.bank' \) -print0)
}

# seconds <command...>: the wall seconds the command takes, its output left out.
seconds() {
  local start end
  start=$(date +%s.%N)
  "${bench_runner[@]}" "$@" > /dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
min() { echo "if ($1 < $2) $1 else $2" | bc -l; }
max() { echo "if ($1 > $2) $1 else $2" | bc -l; }
