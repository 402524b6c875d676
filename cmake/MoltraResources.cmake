# moltra_language_module(<target> SOURCE <file.rcs> OUTPUT <name>.mui)
# Compiles a resource source with the resource compiler (tools/rc) into a
# language module in the current binary folder. The target builds with ALL;
# its property LANGUAGE_MODULE_FILE holds the module's full path, for
# installing it beside the program ("<program>.exe.0409.mui").
function(moltra_language_module target)
    cmake_parse_arguments(ARG "" "SOURCE;OUTPUT" "" ${ARGN})
    if(NOT ARG_SOURCE OR NOT ARG_OUTPUT)
        message(FATAL_ERROR "moltra_language_module(${target} SOURCE <file.rcs> OUTPUT <name>.mui)")
    endif()
    get_filename_component(source "${ARG_SOURCE}" ABSOLUTE)
    set(output "${CMAKE_CURRENT_BINARY_DIR}/${ARG_OUTPUT}")
    add_custom_command(
        OUTPUT "${output}"
        COMMAND moltra_rc "${source}" -o "${output}" --depfile "${output}.d"
        DEPENDS moltra_rc "${source}"
        DEPFILE "${output}.d"
        COMMENT "Language module ${ARG_OUTPUT}"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS "${output}")
    set_target_properties(${target} PROPERTIES LANGUAGE_MODULE_FILE "${output}")
endfunction()
