# bash completion for qx-cli: commands, each command's options, their fixed values and file names.

_qx_cli_options() {
    local command=$1 sweep=$2
    local tones="--rserial --f1 --f2 --reverse --no-reverse --method --format --rserial-tolerance"
    tones+=" --load-tolerance --verbose"
    local card="--output-device --input-device --rate --level"
    local plan="--from --to --per-octave --rate --level --fast"
    local sweeping="--rserial --reverse --load-ohm --format --plot --speaker --added-mass --diameter"
    sweeping+=" --added-mass2 --box-litres --box-tolerance --coil --diameter-tolerance"
    sweeping+=" --mass-tolerance --parameters --re-dc --rserial-tolerance --load-tolerance --verbose"
    local model="--device --realistic --latency"
    case $command/$sweep in
        generate/0) echo "--f1 --f2 --rate --level --seconds --sweep" ;;
        generate/1) echo "$plan" ;;
        analyze/0)
            echo "--open --short --load --load-ohm --calibration $tones --per-block --sweep"
            ;;
        analyze/1)
            echo "$plan $sweeping --open --short --load --mass-sweep --mass2-sweep --box-sweep"
            echo "--resonance-sweep --mass-resonance-sweep --mass2-resonance-sweep"
            echo "--box-resonance-sweep --impedance --calibration --check-short"
            ;;
        measure/*) echo "$tones $card --blocks --load-ohm --calibration --no-prompt" ;;
        calibrate/0) echo "$tones $card --blocks --load-ohm --output --no-prompt --sweep" ;;
        calibrate/1)
            echo "$plan --rserial --reverse --load-ohm --rserial-tolerance --load-tolerance"
            echo "--output --no-prompt"
            ;;
        simulate/0)
            echo "$model --gain-mismatch --crosstalk --noise --phase-delay --input-ohm"
            echo "--output-ohm --load-ohm --rate --wav-format --save-wav $tones --blocks"
            echo "--per-block --sweep"
            ;;
        simulate/1) echo "$plan $sweeping $model --no-load --save-wav --calibration --no-confirm" ;;
        devices/*) echo "--format" ;;
        sweep/*) echo "$plan $sweeping --no-prompt --save-wav --calibration --no-confirm" ;;
    esac
    echo "--help"
}

_qx_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local commands="generate analyze measure calibrate simulate devices sweep help"
    if [ "$COMP_CWORD" -eq 1 ]; then
        mapfile -t COMPREPLY < <(compgen -W "$commands --help --version" -- "$cur")
        return
    fi
    local command=${COMP_WORDS[1]} sweep=0 word
    for word in "${COMP_WORDS[@]}"; do
        [ "$word" = --sweep ] && sweep=1
    done
    case $prev in
        --method) mapfile -t COMPREPLY < <(compgen -W "1 2 vector" -- "$cur"); return ;;
        --format)
            # The words the command's --help lists ("--format <text|csv|json>"), which come from
            # qx-cli's one list of formats.
            local -a help=("$command")
            [ "$sweep" = 1 ] && help+=(--sweep)
            local formats
            formats=$("${COMP_WORDS[0]}" "${help[@]}" --help 2>/dev/null |
                sed -n 's/^ *--format <\([a-z0-9|]*\)>.*/\1/p' | tr '|' ' ')
            mapfile -t COMPREPLY < <(compgen -W "$formats" -- "$cur")
            return
            ;;
        --coil) mapfile -t COMPREPLY < <(compgen -W "auto plain lr2 wright leach" -- "$cur"); return ;;
        --wav-format) mapfile -t COMPREPLY < <(compgen -W "16 24 32 float" -- "$cur"); return ;;
        --rate) mapfile -t COMPREPLY < <(compgen -W "44100 48000 88200 96000 192000" -- "$cur"); return ;;
        --open | --short | --load | --check-short | --mass-sweep | --mass2-sweep | --box-sweep | \
            *resonance-sweep)
            mapfile -t COMPREPLY < <(compgen -f -X '!*.@(wav|WAV|flac|FLAC|aif|aiff)' -- "$cur")
            mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -d -- "$cur")
            return
            ;;
        --plot) mapfile -t COMPREPLY < <(compgen -f -X '!*.@(png|svg)' -- "$cur")
            mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -d -- "$cur")
            return
            ;;
        --impedance) mapfile -t COMPREPLY < <(compgen -f -X '!*.@(zma|ZMA|csv|CSV|txt)' -- "$cur")
            mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -d -- "$cur")
            return
            ;;
        --calibration | --output)
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return
            ;;
        --parameters) mapfile -t COMPREPLY < <(compgen -f -X '!*.@(json|txt)' -- "$cur")
            mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -d -- "$cur")
            return
            ;;
        --save-wav) mapfile -t COMPREPLY < <(compgen -d -- "$cur"); return ;;
        --rserial | --f1 | --f2 | --level | --seconds | --load-ohm | --blocks | --device | \
            --gain-mismatch | --crosstalk | --noise | --latency | --phase-delay | --input-ohm | \
            --output-ohm | --from | --to | --per-octave | --added-mass | --diameter | \
            --output-device | --input-device | --rserial-tolerance | --load-tolerance | \
            --added-mass2 | --box-litres | --box-tolerance | --diameter-tolerance | \
            --mass-tolerance | --re-dc)
            return  # a value the user types
            ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_qx_cli_options "$command" "$sweep")" -- "$cur")
    elif [ "$command" = generate ] || [ "$command" = analyze ]; then
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}

complete -o filenames -F _qx_cli qx-cli
