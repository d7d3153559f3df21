# Fails when one of FILES (programs built on the engine library alone) needs a Qt library
# beyond QtCore: the engine draws nothing, so it must not pull in the window's libraries.
#   cmake -DOBJDUMP=objdump "-DFILES=a;b" -P tools/check_engine_links.cmake
# The same check for other programs: -DNEEDS=<a library every one of them needs, so that
# the list is known to be read> -DFORBIDDEN=<libraries none may need> -DWHY=<the rule>.
if(NOT OBJDUMP)
    message(FATAL_ERROR "no objdump to read the programs' library lists with")
endif()
if(NOT NEEDS)
    set(NEEDS "Qt6?Core")
    set(FORBIDDEN "Qt6?(Gui|Widgets|OpenGL)")
    set(WHY "the engine must not link the window's libraries")
endif()
foreach(file IN LISTS FILES)
    execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE headers RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "${OBJDUMP} could not read ${file}")
    endif()
    string(REGEX MATCHALL "(NEEDED|DLL Name:)[ \t]+[^\n]+" needed "${headers}")
    if(NOT needed MATCHES "${NEEDS}")
        message(FATAL_ERROR "${file}: no ${NEEDS} among its libraries; is this check reading them?\n${needed}")
    endif()
    foreach(entry IN LISTS needed)
        if(entry MATCHES "${FORBIDDEN}")
            message(FATAL_ERROR "${file} needs ${entry}: ${WHY}")
        endif()
    endforeach()
    message(STATUS "${file}: ${needed}")
endforeach()
