# Bash completion of vidconv and dvdconv: their options, the profile names
# after --profile, folders after --output, files and folders elsewhere.
# The options come from the program's own --help and the names from its
# --list-profiles, so the completion never falls behind the program.

# The long options that the usage text names.
_velora_options()
{
    "$1" --help 2>/dev/null | grep -oE -- '--[a-z][a-z-]*' | sort -u
}

# The profile names that start with what is typed. Names hold blanks: a word
# begun with a quote gets the names as they are (the quote keeps the blanks),
# any other word gets them escaped.
_velora_profiles()
{
    local program=$1 word=$2 quote= typed name
    case $word in
    \"* | \'*)
        quote=${word:0:1}
        typed=${word:1}
        typed=${typed%"$quote"}
        ;;
    *) typed=${word//\\/} ;;
    esac
    while IFS= read -r name; do
        # "NAME<tab>yours": the user's own copy of a shipped profile.
        name=${name%%$'\t'*}
        [[ -n $name && $name == "$typed"* ]] || continue
        if [[ -n $quote ]]; then
            COMPREPLY+=("$name")
        else
            COMPREPLY+=("$(printf '%q' "$name")")
        fi
    done < <("$program" --list-profiles 2>/dev/null)
}

_velora_complete()
{
    local program=${1/#\~/$HOME} cur=$2 prev=$3
    local word=${COMP_WORDS[COMP_CWORD]}
    local IFS=$'\n'
    COMPREPLY=()
    # "--profile=NAME": bash splits the word at "=".
    if [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $cur == = ]]; then
        cur= word=
    fi
    case $prev in
    --profile)
        _velora_profiles "$program" "$word"
        return 0
        ;;
    --progress)
        COMPREPLY=($(compgen -W "json text" -- "$cur"))
        return 0
        ;;
    --output | --export-jobs)
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -d -- "$cur"))
        return 0
        ;;
    --sound-tracks)
        COMPREPLY=($(compgen -W "all first" -- "$cur"))
        return 0
        ;;
    --subtitles)
        COMPREPLY=($(compgen -W "keep none" -- "$cur"))
        return 0
        ;;
    --metadata | --copy-sound)
        COMPREPLY=($(compgen -W "yes no" -- "$cur"))
        return 0
        ;;
    --subtitle-mode)
        COMPREPLY=($(compgen -W "burn track forced" -- "$cur"))
        return 0
        ;;
    --start | --end | --name | --title | --chapter | --last-chapter | --audio | --subtitle | \
        --angle | --volume)
        # A value of the user's own.
        return 0
        ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_velora_options "$program")" -- "$cur"))
        return 0
    fi
    compopt -o filenames 2>/dev/null
    COMPREPLY=($(compgen -f -- "$cur"))
    return 0
}

complete -F _velora_complete vidconv dvdconv
