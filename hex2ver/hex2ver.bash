# bash completion for hex2ver: its first argument is an Intel HEX file, offered among the directories and the files
# whose names end in .hex (in any case); nothing is offered for the FLASH size or after it.
_hex2ver() {
    COMPREPLY=()
    [ "$COMP_CWORD" -eq 1 ] || return 0
    local name IFS=$'\n'
    for name in $(compgen -f -- "${COMP_WORDS[COMP_CWORD]}"); do
        if [ -d "$name" ] || [[ $name == *.[hH][eE][xX] ]]; then
            COMPREPLY+=("$name")
        fi
    done
    # Directories end in a slash and names are quoted as names are; outside a completion there is nothing to set.
    compopt -o filenames 2>/dev/null
    return 0
}
complete -F _hex2ver hex2ver
