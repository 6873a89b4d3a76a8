# fish completion for tessarine-cli: commands, options, cipher and digest
# names, archives, files to add and, once the archive is named, the keys of
# its members ("/" for "\", which the tool accepts), read with
# `tessarine-cli list --names` (no password is asked; an archive with
# scrambled names offers none).

# The words typed after the command that are neither options nor option
# values: the command, then the archive, then paths or members.
function __tessarine_cli_words
    set -l tokens (commandline -opc)
    set -e tokens[1]
    set -l skip 0
    for token in $tokens
        if test $skip = 1
            set skip 0
            continue
        end
        switch $token
            case -o --output --mask --cipher --hash --jobs --password-file --lock-key-file --stdin
                set skip 1
            case '-*'
            case '*'
                printf '%s\n' $token
        end
    end
end

function __tessarine_cli_wants -a what
    set -l words (__tessarine_cli_words)
    switch $what
        case command
            test (count $words) -eq 0
        case archive
            test (count $words) -eq 1
        case files
            test (count $words) -ge 2; and test "$words[1]" = add
        case members
            test (count $words) -ge 2; and contains -- $words[1] extract test delete
    end
end

function __tessarine_cli_using -a command
    set -l words (__tessarine_cli_words)
    test "$words[1]" = $command
end

function __tessarine_cli_members
    set -l words (__tessarine_cli_words)
    set -l program (commandline -opc)[1]
    set -l archive (string replace -r '^~' -- $HOME $words[2])
    command $program list --names -- $archive 2>/dev/null </dev/null | string replace -a '\\' /
end

complete -c tessarine-cli -f

complete -c tessarine-cli -n '__tessarine_cli_wants command' -a list -d 'List the members'
complete -c tessarine-cli -n '__tessarine_cli_wants command' -a add -d 'Add files and folders, or standard input'
complete -c tessarine-cli -n '__tessarine_cli_wants command' -a extract -d 'Extract members to files or standard output'
complete -c tessarine-cli -n '__tessarine_cli_wants command' -a test -d 'Test members against their CRC-32'
complete -c tessarine-cli -n '__tessarine_cli_wants command' -a delete -d 'Delete members'
complete -c tessarine-cli -n '__tessarine_cli_wants command' -l version -d 'Print the version'
complete -c tessarine-cli -s h -l help -d 'Print the help'

complete -c tessarine-cli -n '__tessarine_cli_wants archive' -k -a '(__fish_complete_suffix .kxa)'
complete -c tessarine-cli -n '__tessarine_cli_wants files' -F
complete -c tessarine-cli -n '__tessarine_cli_wants members' -a '(__tessarine_cli_members)' -d Member

complete -c tessarine-cli -n 'not __tessarine_cli_wants command' -l password-file -r -F -d 'Read the password from the first line of FILE'
complete -c tessarine-cli -n 'not __tessarine_cli_wants command' -l lock-key-file -r -F -d 'Read the lock key from the first line of FILE'

complete -c tessarine-cli -n '__tessarine_cli_using list' -l json -d 'One JSON object per member and line'
complete -c tessarine-cli -n '__tessarine_cli_using list' -l names -d 'Only the member keys'

complete -c tessarine-cli -n '__tessarine_cli_using add' -l recurse -d 'Add the files of subfolders too'
complete -c tessarine-cli -n '__tessarine_cli_using add' -l mask -x -d 'Add only the files of folders that match MASK'
complete -c tessarine-cli -n '__tessarine_cli_using add' -l keep-paths -d 'Store each file with its folders as typed'
complete -c tessarine-cli -n '__tessarine_cli_using add' -l absolute-paths -d 'With --keep-paths: the whole absolute path'
complete -c tessarine-cli -n '__tessarine_cli_using add' -l all -d 'Add hidden and read-only files too'
complete -c tessarine-cli -n '__tessarine_cli_using add' -s v -l verbose -d 'List each file a folder add leaves out'
complete -c tessarine-cli -n '__tessarine_cli_using add' -l cipher -x -a 'diamond2 blowfish cast128 des' -d 'Cipher of the new members'
complete -c tessarine-cli -n '__tessarine_cli_using add' -l hash -x -a 'md5 sha1 ripemd160' -d 'Digest of the password check'
complete -c tessarine-cli -n '__tessarine_cli_using add' -l scramble -d 'Scramble the stored member names'
complete -c tessarine-cli -n '__tessarine_cli_using add' -l replace -d 'Replace members stored under the same name'
complete -c tessarine-cli -n '__tessarine_cli_using add' -l stdin -x -d 'Store standard input as the member NAME'

complete -c tessarine-cli -n '__tessarine_cli_using extract' -s o -l output -x -a '(__fish_complete_directories)' -d 'Destination folder'
complete -c tessarine-cli -n '__tessarine_cli_using extract' -l paths -d 'Recreate the stored folders'
complete -c tessarine-cli -n '__tessarine_cli_using extract' -l overwrite -d 'Replace existing files'
complete -c tessarine-cli -n '__tessarine_cli_using extract' -l stdout -d 'Write the members to standard output'

complete -c tessarine-cli -n '__tessarine_cli_using test' -l json -d 'One JSON object per member and line'

complete -c tessarine-cli -n '__tessarine_cli_using add; or __tessarine_cli_using delete' -l no-wait -d 'Exit at once while another process changes the archive'
complete -c tessarine-cli -n '__tessarine_cli_using add; or __tessarine_cli_using extract; or __tessarine_cli_using test' -l jobs -x -d 'Members processed at once'
