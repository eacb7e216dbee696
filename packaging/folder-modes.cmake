# Run by CPack on the staged tree before it packs it. The folders that installing makes on the way take their mode
# from the builder's umask (Debian 13 gives users 002 at login), and the package keeps the mode it finds; Debian's is
# 0755. The files' modes come from the install rules and stay.
file(CHMOD_RECURSE "${CPACK_TEMPORARY_DIRECTORY}"
    DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
