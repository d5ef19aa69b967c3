# bash completion for hex2ver: its first argument is an Intel HEX file, offered among the directories and the files
# whose names end in .hex or .ihx (SDCC's name for them), in any case, or one of its options; nothing is offered for
# the FLASH size or after it.
_hex2ver() {
    COMPREPLY=()
    [ "$COMP_CWORD" -eq 1 ] || return 0
    local name IFS=$'\n'
    if [[ ${COMP_WORDS[1]} == -* ]]; then
        COMPREPLY=($(compgen -W $'--help\n--version' -- "${COMP_WORDS[1]}"))
        return 0
    fi
    for name in $(compgen -f -- "${COMP_WORDS[COMP_CWORD]}"); do
        if [ -d "$name" ] || [[ $name == *.[hH][eE][xX] || $name == *.[iI][hH][xX] ]]; then
            COMPREPLY+=("$name")
        fi
    done
    # Directories end in a slash and names are quoted as names are; outside a completion there is nothing to set.
    compopt -o filenames 2>/dev/null
    return 0
}
complete -F _hex2ver hex2ver
