#!/usr/bin/env zsh
# qx-cli's zsh completion: the commands it offers, and for every command (and --sweep variant)
# exactly the options that its --help lists. zsh's completion functions are stood in for by
# ones that print what they are given.
#   zsh -f zsh_completion_test.zsh QX_CLI COMPLETION_FILE
qx_cli=$1
completion=$2
failures=0
fail() {
  print -r -- "FAIL: $*"
  (( failures++ ))
}

_arguments() { print -rl -- "$@" }
_describe() { print -rl -- "${(@P)4}" }
_files() { : }
_directories() { : }

# What the completion asks zsh to offer after `words`, the last one being typed.
offers() {
  local -a words
  words=("$@")
  local CURRENT=${#words}
  source $completion
}

# The option names in the specs (an exclusion list in parentheses comes first), sorted.
option_names() {
  print -l -- ${(f)"$(cat)"} | sed -n 's/^([^)]*)//; s/^\(--\?[a-z0-9-]*\)\[.*/\1/p' |
    grep -v '^-h$' | sort -u | paste -sd' '
}

named=$(offers qx-cli '' | sed -n 's/^\([a-z]*\):.*/\1/p' | sort | paste -sd' ')
[[ $named == "analyze calibrate devices generate help measure simulate sweep" ]] ||
  fail "commands offered: '$named'"

for pair in generate/0 generate/1 analyze/0 analyze/1 measure/0 calibrate/0 calibrate/1 simulate/0 simulate/1 devices/0 \
    sweep/0; do
  command=${pair%/*}
  flag=()
  [[ ${pair#*/} == 1 ]] && flag=(--sweep)
  helped=$($qx_cli $command $flag --help | sed -n 's/^  \(-h, \)\{0,1\}\(--[a-z0-9-]*\).*/\2/p')
  # generate, analyze, simulate and calibrate take --sweep to switch between their two helps.
  [[ $command == (generate|analyze|simulate|calibrate) ]] && helped+=$'\n--sweep'
  helped=$(print -l -- ${(f)helped} | sort -u | paste -sd' ')
  offered=$(offers qx-cli $command $flag '' | option_names)
  [[ $helped == $offered ]] ||
    fail "$command $flag: --help lists '$helped' but completion offers '$offered'"
done

(( failures == 0 )) && print "PASS: qx-cli zsh completion"
exit $(( failures != 0 ))
