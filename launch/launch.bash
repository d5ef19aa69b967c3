# bash completion for launch: its first word is a command, completed as commands are, and the words after it are
# that command's own, completed as its own completion would complete them, as for nohup. Without bash-completion's
# helpers there is no such completion to hand over to: the words after the command are then file names.
#
# launch joins its arguments and splits the line again as a Windows program does: blanks separate, double quotes
# group, a backslash is no escape. So a name with a blank is offered in double quotes, and those quotes in single
# quotes for the shell: launch gets "my dir/t.sh", quotes and all, and takes it for one word.

# A word as typed (shell quotes, launch's double quotes, backslash escapes) as launch will take it.
_launch_dequote() {
    local word=$1 plain= i
    for ((i = 0; i < ${#word}; i++)); do
        case ${word:i:1} in
            \' | \") ;;
            \\) ((i++)) && plain+=${word:i:1} ;;
            *) plain+=${word:i:1} ;;
        esac
    done
    printf '%s' "$plain"
}

# A name as it must stand on the command line: in double quotes where launch would split it, then in single quotes
# where the shell would not take it as it is.
_launch_quote() {
    local word=$1
    [[ $word == *[[:space:]]* ]] && word="\"$word\""
    [[ $word == *[^A-Za-z0-9_./:=@%+,-]* ]] && word="'${word//\'/\'\\\'\'}'"
    printf '%s' "$word"
}

_launch() {
    local i
    # The words as launch takes them, so that the completions below match what they name.
    for ((i = 1; i <= COMP_CWORD; i++)); do
        COMP_WORDS[i]=$(_launch_dequote "${COMP_WORDS[i]}")
    done
    COMP_LINE="${COMP_WORDS[*]:0:COMP_CWORD+1}"
    COMP_POINT=${#COMP_LINE}
    local IFS=$'\n'
    if [[ $COMP_CWORD -eq 1 && ${COMP_WORDS[1]} == -* ]]; then
        COMPREPLY=($(compgen -W $'--help\n--version' -- "${COMP_WORDS[1]}"))
        return 0
    fi
    if declare -F _command_offset >/dev/null; then
        _command_offset 1
    elif [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(compgen -c -- "${COMP_WORDS[COMP_CWORD]}"))
    else
        COMPREPLY=($(compgen -f -- "${COMP_WORDS[COMP_CWORD]}"))
    fi
    # bash would quote the names with backslashes, which launch keeps: they are quoted here instead, directories
    # ending in a slash that the next name goes on from. A name quoted already (by launch's own completion, for a
    # launch that starts launch) stays as it is.
    compopt +o filenames 2>/dev/null
    for i in "${!COMPREPLY[@]}"; do
        if [[ ${COMPREPLY[i]} == \'* || ${COMPREPLY[i]} == */ ]]; then
            continue
        elif [ -d "${COMPREPLY[i]}" ]; then
            COMPREPLY[i]=$(_launch_quote "${COMPREPLY[i]}/")
            compopt -o nospace 2>/dev/null
        else
            COMPREPLY[i]=$(_launch_quote "${COMPREPLY[i]}")
        fi
    done
    return 0
}
complete -F _launch launch
