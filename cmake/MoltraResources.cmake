# moltra_language_module(<target> SOURCE <file.rcs> OUTPUT <name>.mui [COPY_TO <folder>])
# Compiles a resource source with the resource compiler (tools/rc) into a
# language module in the current binary folder. The target builds with ALL;
# its property LANGUAGE_MODULE_FILE holds the module's full path, for
# installing it beside the program ("<program>.exe.0409.mui"). COPY_TO also
# puts a copy into a folder (the programs' one), as a step with an output
# of its own, so that a build with nothing to do runs no step.
function(moltra_language_module target)
    cmake_parse_arguments(ARG "" "SOURCE;OUTPUT;COPY_TO" "" ${ARGN})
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
    set(outputs "${output}")
    if(ARG_COPY_TO)
        add_custom_command(
            OUTPUT "${ARG_COPY_TO}/${ARG_OUTPUT}"
            COMMAND ${CMAKE_COMMAND} -E make_directory "${ARG_COPY_TO}"
            COMMAND ${CMAKE_COMMAND} -E copy "${output}" "${ARG_COPY_TO}/${ARG_OUTPUT}"
            DEPENDS "${output}"
            VERBATIM)
        list(APPEND outputs "${ARG_COPY_TO}/${ARG_OUTPUT}")
    endif()
    add_custom_target(${target} ALL DEPENDS ${outputs})
    set_target_properties(${target} PROPERTIES LANGUAGE_MODULE_FILE "${output}")
endfunction()
