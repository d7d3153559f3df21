# Fails unless the engine's own headers stay its own: every header of pdf/detail/ and of
# pdf/platform/ includes pdf/detail/engine_only.h before anything else, a window-side file
# that includes one of them does not compile (for that reason, not another), and a
# window-side file that includes every public header of pdf/ and paths/ does.
#   cmake -DSOURCE_DIR=<checkout> -DBUILD_DIR=<build tree> -DCONFIG=<configuration>
#         -DPUBLIC_TARGET=<object library> -DDETAIL_TARGET=<object library>
#         -P tools/check_private_headers.cmake
foreach(variable SOURCE_DIR BUILD_DIR PUBLIC_TARGET DETAIL_TARGET)
    if(NOT ${variable})
        message(FATAL_ERROR "${variable} is not given")
    endif()
endforeach()
set(guard "pdf/detail/engine_only.h")
set(refusal "pdf/detail/ is the engine's own")

file(GLOB_RECURSE headers RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/pdf/detail/*.h
     ${SOURCE_DIR}/pdf/platform/*.h)
list(REMOVE_ITEM headers ${guard})
if(NOT headers)
    message(FATAL_ERROR "no headers found under ${SOURCE_DIR}/pdf/detail/")
endif()
foreach(header IN LISTS headers)
    file(STRINGS ${SOURCE_DIR}/${header} includes REGEX "^[ \t]*#[ \t]*include")
    set(first "no include at all")
    if(includes)
        list(GET includes 0 first)
    endif()
    if(NOT first MATCHES "^#include \"${guard}\"$")
        message(FATAL_ERROR "${header}: its first include is not \"${guard}\" but: ${first}")
    endif()
endforeach()
list(LENGTH headers count)
message(STATUS "${count} headers of pdf/detail/ and pdf/platform/ include ${guard} first")

set(configuration)
if(CONFIG)
    set(configuration --config ${CONFIG})
endif()
function(build target result output)
    execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target}
                            ${configuration}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    set(${result} ${rc} PARENT_SCOPE)
    set(${output} "${out}" PARENT_SCOPE)
endfunction()

build(${PUBLIC_TARGET} rc out)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the window cannot include the public headers:\n${out}")
endif()
message(STATUS "the window includes every public header")

build(${DETAIL_TARGET} rc out)
if(rc EQUAL 0)
    message(FATAL_ERROR "the window included a header of pdf/detail/ and compiled:\n${out}")
endif()
if(NOT out MATCHES "${refusal}")
    message(FATAL_ERROR "including a header of pdf/detail/ failed, but not for its guard:\n${out}")
endif()
message(STATUS "the window cannot include a header of pdf/detail/")
