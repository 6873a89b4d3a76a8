# bash completion for tessarine-cli                        -*- shell-script -*-
# Commands, options, cipher and digest names, archives, files to add and, once
# the archive is named, the keys of its members ("/" for "\", which the tool
# accepts), read with `tessarine-cli list --names` (no password is asked; an
# archive with scrambled names offers none).

# The word as the shell would pass it: quotes and backslashes removed, a
# leading ~ expanded. Nothing is evaluated.
_tessarine_cli_dequote()
{
    local word=$1 out= i c
    case $word in
        \'*) word=${word#\'}; out=${word%\'} ;;
        \"*) word=${word#\"}; out=${word%\"} ;;
        *)
            for ((i = 0; i < ${#word}; i++)); do
                c=${word:i:1}
                if [[ $c == \\ ]]; then
                    ((i++))
                    c=${word:i:1}
                fi
                out+=$c
            done
            ;;
    esac
    [[ $out == \~* ]] && out=$HOME${out#\~}
    printf '%s' "$out"
}

_tessarine_cli_members()
{
    local cli archive key lower
    cli=$(_tessarine_cli_dequote "${COMP_WORDS[0]}")
    archive=$(_tessarine_cli_dequote "$1")
    lower=$(_tessarine_cli_dequote "$2")
    lower=${lower//\\//}
    lower=${lower,,}
    while IFS= read -r key; do
        key=${key//\\//}
        [[ ${key,,} == "$lower"* ]] && COMPREPLY+=("$key")
    done < <("$cli" list --names -- "$archive" 2>/dev/null </dev/null)
    # Quoted as file names are (blanks, quotes), and shown by their last part.
    compopt -o filenames 2>/dev/null
}

_tessarine_cli()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local with_value=" -o --output --mask --cipher --hash --jobs --password-file --lock-key-file --stdin "
    COMPREPLY=()
    # "--cipher=d": the shell splits the word at "=".
    if [[ $cur == = ]]; then
        cur=
    elif [[ $prev == = ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi

    # The command and the first word after it that is neither an option nor
    # an option's value: the archive.
    local i word command= archive= skip=
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ -n $skip ]]; then
            skip=
        elif [[ $with_value == *" $word "* ]]; then
            skip=1
        elif [[ $word == = ]]; then
            skip=1
        elif [[ $word != -* ]]; then
            if [[ -z $command ]]; then
                command=$word
            elif [[ -z $archive ]]; then
                archive=$word
            fi
        fi
    done

    case $prev in
        --cipher)
            mapfile -t COMPREPLY < <(compgen -W "diamond2 blowfish cast128 des" -- "$cur")
            return
            ;;
        --hash)
            mapfile -t COMPREPLY < <(compgen -W "md5 sha1 ripemd160" -- "$cur")
            return
            ;;
        --password-file | --lock-key-file)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return
            ;;
        -o | --output)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return
            ;;
        --mask | --jobs | --stdin)
            return
            ;;
    esac

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            mapfile -t COMPREPLY < <(compgen -W "--help --version" -- "$cur")
        else
            mapfile -t COMPREPLY < <(compgen -W "list add extract test delete" -- "$cur")
        fi
        return
    fi

    if [[ $cur == -* ]]; then
        local options="--help --password-file --lock-key-file"
        case $command in
            list) options+=" --json --names" ;;
            add) options+=" --recurse --mask --keep-paths --absolute-paths --all --verbose --cipher --hash --scramble
                           --replace --no-wait --jobs --stdin" ;;
            extract) options+=" --output --paths --overwrite --stdout --jobs" ;;
            test) options+=" --json --jobs" ;;
            delete) options+=" --no-wait" ;;
        esac
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return
    fi

    if [[ -z $archive ]]; then
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -d -- "$cur"; compgen -f -X '!*.[kK][xX][aA]' -- "$cur")
        return
    fi
    case $command in
        add)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            ;;
        extract | test | delete)
            _tessarine_cli_members "$archive" "$cur"
            ;;
    esac
}
complete -F _tessarine_cli tessarine-cli
