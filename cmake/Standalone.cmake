# The standalone program: the framework's plug-in window on an audio device
# (ALSA, or JACK where a server runs), started by formats/StandaloneApp.cpp in
# place of the framework's own application class.
#
# The framework's standalone wrapper is built on juce_audio_utils and
# juce_audio_devices, and its wrapper targets link the shared code without
# compiling any module themselves, so the two modules are compiled into the
# shared code. The plug-in modules link with --as-needed (LV2Bundle.cmake) and
# take none of their objects nor the sound libraries behind them.
set(QUORLIN_STANDALONE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../formats/StandaloneApp.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../formats/StandaloneSettingsDialog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../formats/StandInButton.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../formats/QuitOnSignal.cpp)
target_sources(Quorlin_Standalone PRIVATE ${QUORLIN_STANDALONE_SOURCES})
target_compile_definitions(Quorlin_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
set_source_files_properties(${QUORLIN_STANDALONE_SOURCES}
    PROPERTIES COMPILE_OPTIONS "${QUORLIN_WARNING_FLAGS}")
