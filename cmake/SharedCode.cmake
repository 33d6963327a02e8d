# quorlin_link_shared_code (target)
#
# Lets a test or benchmark executable use the plug-in's classes by linking the
# shared-code library the plug-in target already builds, with the same include
# paths and compile definitions, so no JUCE module is compiled a second time.
function(quorlin_link_shared_code target)
    target_link_libraries(${target} PRIVATE Quorlin QuorlinBinaryData juce::juce_recommended_warning_flags)
    target_include_directories(${target} PRIVATE
        $<TARGET_PROPERTY:Quorlin,INCLUDE_DIRECTORIES>
        ${CMAKE_BINARY_DIR}/juce_binarydata_QuorlinBinaryData/JuceLibraryCode)
    target_compile_definitions(${target} PRIVATE
        $<TARGET_PROPERTY:Quorlin,COMPILE_DEFINITIONS>)
    target_compile_features(${target} PRIVATE cxx_std_17)
endfunction()
