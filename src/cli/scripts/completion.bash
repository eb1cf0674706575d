# bash completion for @PROG@.
# Load it with: source <(@PROG@ completion bash)
#
# The program answers with one candidate per line ("value" or "value<TAB>description") and a last
# line ":<directive>": 1 offer nothing, 2 no space after the word, 4 no file names, 16 the list was
# cut to its first candidates.

# Reads a word as the shell will: quotes and backslashes taken away. Sets the caller's `dequoted`,
# and `open` to the quote the word leaves open ('' when none).
__@ID@_dequote() {
    local word=$1 out='' quote='' c
    local -i i
    for ((i = 0; i < ${#word}; i++)); do
        c=${word:i:1}
        if [[ $quote == "'" ]]; then
            if [[ $c == "'" ]]; then quote=''; else out+=$c; fi
        elif [[ $quote == '"' ]]; then
            if [[ $c == '"' ]]; then
                quote=''
            elif [[ $c == "\\" && ${word:i+1:1} == [\"\\\$\`] ]]; then
                i+=1
                out+=${word:i:1}
            else
                out+=$c
            fi
        elif [[ $c == "'" || $c == '"' ]]; then
            quote=$c
        elif [[ $c == "\\" ]]; then
            i+=1
            out+=${word:i:1}
        else
            out+=$c
        fi
    done
    dequoted=$out
    open=$quote
}

# Sets the caller's `quoted` to $1 written so that bash, history expansion on, reads it back byte
# for byte after the quote the word leaves open (`open`). Within a quote the text begins with that
# quote, which readline then writes over the one typed, and ends with a closing one, so readline
# adds none of its own: a "!" goes outside double quotes, escaped, the quote's own character
# outside single ones. Control characters go as $'\ooo'; other bytes (LC_ALL=C: byte by byte) as
# they are or escaped.
__@ID@_quote() {
    local LC_ALL=C text=$1 c out=''
    local -i i
    for ((i = 0; i < ${#text}; i++)); do
        c=${text:i:1}
        if [[ $c == [[:cntrl:]] ]]; then
            printf -v c '%s\\%03o%s' "\$'" "'$c" "'"
            case $open in
            "'" | '"') out+=$open$c$open ;;
            *) out+=$c ;;
            esac
            continue
        fi
        case $open in
        "'") [[ $c == "'" ]] && c="'\"'\"'" ;;
        '"')
            case $c in
            '!') c='"\!"' ;;
            [\\\"\$\`]) c=\\$c ;;
            esac
            ;;
        *) [[ $c == [[:alnum:]_./@%+,-] || $c != [[:print:]] ]] || c=\\$c ;;
        esac
        out+=$c
    done
    if [[ -n $open ]]; then
        quoted=$open$out$open
    elif [[ -n $text ]]; then
        quoted=$out
    else
        quoted=''
    fi
}

__@ID@_complete() {
    local -a words=() lines=() values=() descriptions=()
    local w line value directive dequoted open quoted typed kept cur common notice program
    local -i i width=0
    __@ID@_dequote "${COMP_WORDS[0]}"
    program=$dequoted
    # bash splits "--flag=value" at "=" (and any word at ":"); glue the pieces back so the program
    # sees the words whole.
    for ((i = 1; i <= COMP_CWORD; i++)); do
        w=${COMP_WORDS[i]}
        if ((${#words[@]} > 0)) && [[ $w == [=:] || ${COMP_WORDS[i - 1]} == [=:] ]]; then
            words[-1]+=$w
        else
            words+=("$w")
        fi
    done
    ((${#words[@]} > 0)) || words=("")
    for i in "${!words[@]}"; do
        __@ID@_dequote "${words[i]}"
        words[i]=$dequoted
    done
    typed=${words[-1]}
    local quote=$open

    # bash replaces only the end of the word: its second argument, after the quote left open and
    # after a "=" or ":". What comes before it stays as typed.
    cur=${2-${COMP_WORDS[COMP_CWORD]}}
    [[ $cur == [=:] ]] && cur=''
    __@ID@_dequote "$quote$cur"
    kept=${typed%"$dequoted"}
    open=$quote

    # The width lets the program cut descriptions that would wrap into a row of their own.
    mapfile -t lines < <(COLUMNS=$COLUMNS "$program" @REQUEST@ "${words[@]}" 2>/dev/null)
    COMPREPLY=()
    ((${#lines[@]} > 0)) || return 0
    line=${lines[-1]}
    [[ $line == :[0-9]* && ${line#:} != *[!0-9]* ]] || return 0
    directive=${line#:}
    unset 'lines[-1]'
    ((directive & 1)) && return 0
    ((directive & 2)) && compopt -o nospace 2>/dev/null
    # The program's order stands: numbers sorted as numbers.
    compopt -o nosort 2>/dev/null

    for line in "${lines[@]}"; do
        value=${line%%$'\t'*}
        [[ $value == "$typed"* ]] || continue
        values+=("$value")
        if [[ $line == *$'\t'* ]]; then
            descriptions+=("${line#*$'\t'}")
        else
            descriptions+=("")
        fi
    done

    if ((${#values[@]} == 0)); then
        if ! ((directive & 4)); then
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        fi
        return 0
    fi
    # One candidate, or the beginning all of them share: inserted written as the shell reads it.
    # A list that was cut may share more than the whole list does, so nothing is inserted then.
    common=${values[0]}
    for value in "${values[@]}"; do
        while [[ $value != "$common"* ]]; do common=${common%?}; done
    done
    if ! ((directive & 16)) && ((${#values[@]} == 1 || ${#common} > ${#typed})); then
        __@ID@_quote "${common#"$kept"}"
        COMPREPLY=("$quoted")
        ((${#values[@]} == 1)) || compopt -o nospace 2>/dev/null
        return 0
    fi

    # Several candidates are only listed. Each entry begins with the text bash would replace, so
    # the beginning they share is that text and the line stays as it is; the descriptions follow
    # the padded values.
    for value in "${values[@]}"; do
        value=$cur${value#"$typed"}
        ((${#value} > width)) && width=${#value}
    done
    for i in "${!values[@]}"; do
        value=$cur${values[i]#"$typed"}
        if [[ -n ${descriptions[i]} ]]; then
            printf -v line '%-*s  (%s)' "$width" "$value" "${descriptions[i]}"
            COMPREPLY+=("$line")
        else
            COMPREPLY+=("$value")
        fi
    done
    if ((directive & 16)); then
        printf -v notice '%s…  (only the first %d are shown: type more to narrow the list)' \
            "$cur" "${#values[@]}"
        COMPREPLY+=("$notice")
    fi
    # A value that is all of what is typed pads to a space another value may go on with: then the
    # entries share more than that text, and bash would insert it.
    common=${COMPREPLY[0]}
    for line in "${COMPREPLY[@]}"; do
        while [[ $line != "$common"* ]]; do common=${common%?}; done
    done
    if ((${#common} > ${#cur})); then
        COMPREPLY=()
        for value in "${values[@]}"; do COMPREPLY+=("$cur${value#"$typed"}"); done
        [[ -z $notice ]] || COMPREPLY+=("$notice")
    fi
    return 0
}

complete -F __@ID@_complete @PROG@
