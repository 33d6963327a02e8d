# The LADSPA build: quorlin.so, label "quorlin", for hosts that set a plug-in
# through control ports, as a desktop's filter chain does. It drives the
# processor of the shared code directly (formats/LadspaPlugin.cpp), so its
# output is the other builds' output. Only the descriptor function is
# exported: the framework inside stays the module's own, beside any other
# copy of it in the host's process.
find_path(QUORLIN_LADSPA_INCLUDE_DIR NAMES ladspa.h REQUIRED)

set(QUORLIN_LADSPA_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../formats/LadspaPlugin.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../formats/LadspaPorts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../formats/LadspaPorts.h
    ${CMAKE_CURRENT_LIST_DIR}/../formats/LadspaMessageThread.h)

add_library(QuorlinLADSPA MODULE ${QUORLIN_LADSPA_SOURCES})
quorlin_link_shared_code(QuorlinLADSPA)
target_include_directories(QuorlinLADSPA SYSTEM PRIVATE ${QUORLIN_LADSPA_INCLUDE_DIR})
set_source_files_properties(${QUORLIN_LADSPA_SOURCES} PROPERTIES COMPILE_OPTIONS "${QUORLIN_WARNING_FLAGS}")
set_target_properties(QuorlinLADSPA PROPERTIES
    PREFIX ""
    OUTPUT_NAME quorlin
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/Quorlin_artefacts/$<CONFIG>/LADSPA
    LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../formats/ladspa.map)
target_link_options(QuorlinLADSPA PRIVATE
    "LINKER:--as-needed"
    "LINKER:--no-undefined"
    "LINKER:--version-script=${CMAKE_CURRENT_LIST_DIR}/../formats/ladspa.map")
