# bash completion for zelctl: operations, options, firmware files for flash and check, record files
# for --record, and the port names that "zelctl ports" lists for -p/--port.

_zelctl_ports()
{
    # the program as typed, so that a zelctl outside PATH lists its own view of the ports
    local prog=${COMP_WORDS[0]}
    [[ $prog == */* && -x $prog ]] || prog=zelctl
    local line
    while IFS= read -r line; do
        printf '%s\n' "${line%%: *}"
    done < <("$prog" ports 2>/dev/null)
}

# COMPREPLY from one candidate a line
_zelctl_reply()
{
    mapfile -t COMPREPLY < <("$@")
}

# folders, and the files named *.hex or *.ihex in any case
_zelctl_hex_candidates()
{
    compgen -d -- "$1"
    compgen -f -X '!*.[hH][eE][xX]' -- "$1"
    compgen -f -X '!*.[iI][hH][eE][xX]' -- "$1"
}

_zelctl_hex_files()
{
    compopt -o filenames 2>/dev/null
    _zelctl_reply _zelctl_hex_candidates "$1"
    # no HEX file here: any file may be one
    if ((${#COMPREPLY[@]} == 0)); then
        _zelctl_reply compgen -f -- "$1"
    fi
}

_zelctl()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=''
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # --name=value: bash splits at "=", so the option stands two words back
    if [[ $cur == = ]]; then
        cur=''
    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi

    case $prev in
        -p | --port)
            # one port a line: a virtual port's name may hold blanks, quoted as a file name's are
            local IFS=$'\n'
            compopt -o filenames 2>/dev/null
            _zelctl_reply compgen -W "$(_zelctl_ports)" -- "$cur"
            return
            ;;
        --lang)
            _zelctl_reply compgen -W 'en ru' -- "$cur"
            return
            ;;
        --log | --record | --plot)
            compopt -o filenames 2>/dev/null
            _zelctl_reply compgen -f -- "$cur"
            return
            ;;
        --samples | --page-size | --pages | --since | --minutes)
            return
            ;;
    esac

    # the operation and the arguments after it, leaving out the values of options that take one
    local command='' positional=0 i word
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
            -p | --port | --lang | --log | --samples | --page-size | --pages | --record | --since | --minutes | --plot)
                [[ ${COMP_WORDS[i + 1]} == = ]] && ((i++))
                ((i++))
                ;;
            = | -*) ;;
            *)
                if [[ -z $command ]]; then
                    command=$word
                else
                    ((positional++))
                fi
                ;;
        esac
    done

    local options='--lang --json -v --verbose -q --quiet --log -h --help -V --version'
    # every device operation is recorded: --record FILE names another record file, --no-record writes none
    local record='--record --no-record'
    case $command in
        '' | test) options="-p --port --all $record $options" ;;
        time) options="-p --port --all --samples $record $options" ;;
        sync) options="-p --port --all -y --yes --update-correction --keep-correction $record $options" ;;
        flash) options="-p --port --all --no-verify $record $options" ;;
        calibrate) options="-p --port --all --minutes -y --yes --keep-correction --plot $record $options" ;;
        check) options="--page-size --pages $options" ;;
        records) options="-p --port --since --csv --plot --record $options" ;;
    esac

    if [[ $cur == -* ]]; then
        _zelctl_reply compgen -W "$options" -- "$cur"
    elif [[ -z $command ]]; then
        _zelctl_reply compgen -W 'ports test time sync flash calibrate check records' -- "$cur"
    elif [[ ($command == flash || $command == check) && $positional -eq 0 ]]; then
        _zelctl_hex_files "$cur"
    elif [[ $command == records && $positional -eq 0 ]]; then
        _zelctl_reply compgen -W 'import' -- "$cur"
    elif [[ $command == records && $positional -eq 1 ]]; then
        # records import FILE: any record file
        compopt -o filenames 2>/dev/null
        _zelctl_reply compgen -f -- "$cur"
    else
        COMPREPLY=()
    fi
}

complete -F _zelctl zelctl
