# bash completion for launch: its first word is a command, completed as commands are, and the words after it are
# that command's own, completed as its own completion would complete them, as for nohup. Without bash-completion's
# helpers there is no such completion to hand over to: the words after the command are then file names.
_launch() {
    if declare -F _command_offset >/dev/null; then
        _command_offset 1
        return 0
    fi
    local IFS=$'\n'
    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(compgen -c -- "${COMP_WORDS[COMP_CWORD]}"))
    else
        COMPREPLY=($(compgen -f -- "${COMP_WORDS[COMP_CWORD]}"))
        # Directories end in a slash and names are quoted as names are; outside a completion there is nothing to set.
        compopt -o filenames 2>/dev/null
    fi
    return 0
}
complete -F _launch launch
