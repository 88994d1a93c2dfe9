#!/usr/bin/env bash
# qx-cli's bash completion: registered for qx-cli, completes commands, options and values, and
# offers exactly the options that each command's --help lists.
#   completion_test.sh QX_CLI COMPLETION_FILE
set -uo pipefail
qx_cli=$1
shopt -s extglob  # as bash-completion leaves it
# shellcheck source=/dev/null
. "$2"
failures=0
# The words of the input, one space apart, sorted and without repeats.
sorted_words() {
    tr -s ' \n' '\n\n' | sed '/^$/d' | sort -u | paste -sd' '
}
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# The completion asks the program for its --format words, as it would on the user's PATH.
qx-cli() { "$qx_cli" "$@"; }

registered=$(complete -p qx-cli)
[[ $registered == *"-F _qx_cli"* ]] || fail "complete -p qx-cli says '$registered'"

# The words typed (the last one being completed) and the replies expected, in order.
cases=(
    "qx-cli sim|simulate"
    "qx-cli s|simulate sweep"
    "qx-cli --v|--version"
    "qx-cli simulate --sw|--sweep"
    "qx-cli simulate --sweep --no-|--no-confirm --no-load"
    "qx-cli measure --no-|--no-reverse --no-prompt"
    "qx-cli analyze --method |1 2 vector"
    "qx-cli analyze --format |text csv json"
    "qx-cli analyze --sweep --format |text csv json zma"
    "qx-cli devices --format |text json"
    "qx-cli simulate --sweep --format z|zma"
    "qx-cli simulate --wav-format f|float"
    "qx-cli measure --rserial |"
)
for case in "${cases[@]}"; do
    IFS=' ' read -r -a COMP_WORDS <<<"${case%%|*}"
    [[ ${case%%|*} == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _qx_cli
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sorted_words)
    want=$(printf '%s\n' ${case#*|} | sorted_words)
    [ "$got" = "$want" ] || fail "'${case%%|*}' completes to '$got', not '$want'"
done

# A file option offers the recordings in the directory and not the other files.
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
touch "$dir/open.wav" "$dir/notes.txt"
COMP_WORDS=(qx-cli analyze --open "$dir/")
COMP_CWORD=3
COMPREPLY=()
_qx_cli
[ "${COMPREPLY[*]}" = "$dir/open.wav" ] || fail "--open offers '${COMPREPLY[*]}'"

# Every command's options as its --help lists them (two spaces, then the option).
for pair in generate/0 generate/1 analyze/0 analyze/1 measure/0 calibrate/0 calibrate/1 simulate/0 simulate/1 devices/0 \
    sweep/0; do
    command=${pair%/*} sweep=${pair#*/}
    flag=$([ "$sweep" = 1 ] && echo --sweep)
    helped=$("$qx_cli" "$command" $flag --help |
        sed -n 's/^  \(-h, \)\?\(--[a-z0-9-]*\).*/\2/p')
    # --sweep itself switches to the other help.
    [ "$pair" = generate/0 ] || [ "$pair" = analyze/0 ] || [ "$pair" = simulate/0 ] ||
        [ "$pair" = calibrate/0 ] &&
        helped="$helped --sweep"
    helped=$(echo "$helped" | sorted_words)
    offered=$(_qx_cli_options "$command" "$sweep" | sorted_words)
    [ "$helped" = "$offered" ] ||
        fail "$command $flag: --help lists '$helped' but completion offers '$offered'"
done

[ "$failures" -eq 0 ] && echo "PASS: qx-cli bash completion"
exit $((failures != 0))
