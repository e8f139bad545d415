# nuvo_embed(target file NAMESPACE ns SYMBOL NAME)
# Embeds the file's bytes in the target at build time: a generated source
# defines `const unsigned char ns::NAME[]` and `const std::size_t
# ns::NAME_SIZE` (see embed-bytes.cmake), remade whenever the file changes.
# The target declares the two itself. NAME is upper case, as constants are.
include_guard(GLOBAL)

set(NUVO_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed-bytes.cmake)

function(nuvo_embed target file)
  cmake_parse_arguments(ARG "" "NAMESPACE;SYMBOL" "" ${ARGN})
  get_filename_component(input ${file} ABSOLUTE)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${ARG_SYMBOL}.cpp)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output}
            -DNAMESPACE=${ARG_NAMESPACE} -DSYMBOL=${ARG_SYMBOL} -P ${NUVO_EMBED_SCRIPT}
    DEPENDS ${input} ${NUVO_EMBED_SCRIPT}
    COMMENT "Embedding ${file}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
endfunction()
