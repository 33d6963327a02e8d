# The Debian package: the install rules for every build, the manual pages,
# the menu entry and its icons, and CPack's DEB generator. The version is the
# project's; the dependencies are what dpkg-shlibdeps finds the binaries link.
#
# With QUORLIN_BUILD_PACKAGE (an option of the top-level file) the manual
# pages and icons are made with the rest of the build (pandoc, ImageMagick,
# gzip); tools/make-package.sh then packages the build folder as it is.

set(QUORLIN_PACKAGE_MAINTAINER "Ostravel <packages@ostravel.invalid>" CACHE STRING
    "The Maintainer field of the Debian package: name <address>")

set(QUORLIN_PACKAGE_FILES ${CMAKE_BINARY_DIR}/package-files)
set(QUORLIN_ICON_SIZES 16 22 24 32 48 64 128 256)
set(QUORLIN_MAN_PAGES quorlin quorlin-host quorlin-microphone)

# The microphone chain as the package installs it, an example under
# /usr/share/quorlin: the chain with the system's LADSPA module by its full
# path. quorlin-microphone copies it into a user's configuration. Made with
# every build, so the sound-server tests run the very file the package holds.
set(QUORLIN_MICROPHONE_EXAMPLE ${QUORLIN_PACKAGE_FILES}/quorlin-microphone.conf)
add_custom_command(OUTPUT ${QUORLIN_MICROPHONE_EXAMPLE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${QUORLIN_PACKAGE_FILES}
    COMMAND bash -c "bash \"$0\" /usr/lib/ladspa/quorlin.so >\"$1\""
            ${PROJECT_SOURCE_DIR}/tools/microphone-chain.sh ${QUORLIN_MICROPHONE_EXAMPLE}
    DEPENDS ${PROJECT_SOURCE_DIR}/tools/microphone-chain.sh ${PROJECT_SOURCE_DIR}/packaging/quorlin-microphone
            ${PROJECT_SOURCE_DIR}/resources/pipewire/quorlin-microphone.conf
    VERBATIM)
add_custom_target(quorlin-microphone-example ALL DEPENDS ${QUORLIN_MICROPHONE_EXAMPLE})

if(QUORLIN_BUILD_PACKAGE)
    find_program(QUORLIN_PANDOC pandoc REQUIRED)
    find_program(QUORLIN_CONVERT convert REQUIRED)
    find_program(QUORLIN_GZIP gzip REQUIRED)
    set(generated)

    # Written once as Markdown; tests/package checks the options against --help.
    foreach(page IN LISTS QUORLIN_MAN_PAGES)
        set(source ${PROJECT_SOURCE_DIR}/docs/man/${page}.1.md)
        set(roff ${QUORLIN_PACKAGE_FILES}/man/${page}.1)
        add_custom_command(OUTPUT ${roff}.gz
            COMMAND ${CMAKE_COMMAND} -E make_directory ${QUORLIN_PACKAGE_FILES}/man
            COMMAND ${QUORLIN_PANDOC} --standalone --from markdown-smart --to man
                    --variable "footer=Quorlin ${PROJECT_VERSION}" --output ${roff} ${source}
            COMMAND ${QUORLIN_GZIP} -9 --no-name --force ${roff}
            DEPENDS ${source}
            VERBATIM)
        list(APPEND generated ${roff}.gz)
    endforeach()

    # The maker's white wordmark on the editor's background, in square sizes.
    foreach(size IN LISTS QUORLIN_ICON_SIZES)
        set(icon ${QUORLIN_PACKAGE_FILES}/icons/${size}x${size}/quorlin.png)
        math(EXPR width "${size} * 7 / 8")
        add_custom_command(OUTPUT ${icon}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${QUORLIN_PACKAGE_FILES}/icons/${size}x${size}
            COMMAND ${QUORLIN_CONVERT} -size ${size}x${size} "xc:#232326"
                    ( ${PROJECT_SOURCE_DIR}/resources/logo.png -resize ${width}x${size} )
                    -gravity center -composite -strip -define png:exclude-chunks=date,time PNG32:${icon}
            DEPENDS ${PROJECT_SOURCE_DIR}/resources/logo.png
            VERBATIM)
        list(APPEND generated ${icon})
    endforeach()

    # The changelog is kept by hand, newest entry first; that entry names the
    # version being built.
    file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog.Debian.in changelogTop LIMIT_COUNT 1)
    if(NOT changelogTop MATCHES "^quorlin \\(${PROJECT_VERSION}\\) ")
        message(FATAL_ERROR "packaging/changelog.Debian.in has no entry for ${PROJECT_VERSION} at its top: ${changelogTop}")
    endif()
    configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.Debian.in ${QUORLIN_PACKAGE_FILES}/changelog.Debian @ONLY)
    add_custom_command(OUTPUT ${QUORLIN_PACKAGE_FILES}/changelog.Debian.gz
        COMMAND ${QUORLIN_GZIP} -9 --no-name --force --keep ${QUORLIN_PACKAGE_FILES}/changelog.Debian
        DEPENDS ${QUORLIN_PACKAGE_FILES}/changelog.Debian
        VERBATIM)
    list(APPEND generated ${QUORLIN_PACKAGE_FILES}/changelog.Debian.gz)

    add_custom_target(quorlin-package-files ALL DEPENDS ${generated})
endif()

# What the package holds, as Debian's folders name it.
set(QUORLIN_FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(QUORLIN_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${QUORLIN_DIRECTORY_PERMISSIONS})

install(DIRECTORY "$<GENEX_EVAL:$<TARGET_PROPERTY:Quorlin_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>"
    DESTINATION lib/vst3
    FILE_PERMISSIONS ${QUORLIN_FILE_PERMISSIONS}
    DIRECTORY_PERMISSIONS ${QUORLIN_DIRECTORY_PERMISSIONS})
install(DIRECTORY "$<TARGET_FILE_DIR:Quorlin_LV2>"
    DESTINATION lib/lv2
    FILE_PERMISSIONS ${QUORLIN_FILE_PERMISSIONS}
    DIRECTORY_PERMISSIONS ${QUORLIN_DIRECTORY_PERMISSIONS})

if(TARGET QuorlinLADSPA)
    install(FILES $<TARGET_FILE:QuorlinLADSPA> DESTINATION lib/ladspa RENAME quorlin.so)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/quorlin.lintian-overrides
        DESTINATION share/lintian/overrides RENAME quorlin)
    install(FILES ${QUORLIN_MICROPHONE_EXAMPLE} DESTINATION share/quorlin)
    install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/quorlin-microphone DESTINATION bin)
endif()

install(PROGRAMS $<TARGET_FILE:Quorlin_Standalone> DESTINATION bin RENAME quorlin)

if(TARGET quorlin-host)
    install(PROGRAMS $<TARGET_FILE:quorlin-host> DESTINATION bin)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/quorlin-host.bash-completion
        DESTINATION share/bash-completion/completions RENAME quorlin-host)
    # Where Debian's zsh and fish look for the completions packages bring.
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/quorlin-host.zsh-completion
        DESTINATION share/zsh/vendor-completions RENAME _quorlin-host)
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/quorlin-host.fish
        DESTINATION share/fish/vendor_completions.d RENAME quorlin-host.fish)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/packaging/quorlin.desktop DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION share/doc/quorlin)

if(QUORLIN_BUILD_PACKAGE)
    foreach(page IN LISTS QUORLIN_MAN_PAGES)
        install(FILES ${QUORLIN_PACKAGE_FILES}/man/${page}.1.gz DESTINATION share/man/man1)
    endforeach()

    foreach(size IN LISTS QUORLIN_ICON_SIZES)
        install(FILES ${QUORLIN_PACKAGE_FILES}/icons/${size}x${size}/quorlin.png
            DESTINATION share/icons/hicolor/${size}x${size}/apps)
    endforeach()

    # The package is its own upstream (a native package, no Debian revision),
    # so its changelog is changelog.gz, where lintian looks for it.
    install(FILES ${QUORLIN_PACKAGE_FILES}/changelog.Debian.gz DESTINATION share/doc/quorlin RENAME changelog.gz)
endif()

# The binaries are installed as the build made them and stripped of their
# symbols where they land, as Debian ships them; the build's own stay whole.
find_program(QUORLIN_STRIP NAMES strip REQUIRED)
install(CODE "
    file(GLOB_RECURSE quorlinInstalled
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/quorlin*\"
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/*.so\")
    # quorlin-microphone is a shell script: nothing to strip.
    list(FILTER quorlinInstalled EXCLUDE REGEX \"/quorlin-microphone\$\")
    foreach(binary IN LISTS quorlinInstalled)
        execute_process(COMMAND \"${QUORLIN_STRIP}\" --remove-section=.comment --remove-section=.note
                                --strip-unneeded \"\${binary}\" RESULT_VARIABLE failed)
        if(failed)
            message(FATAL_ERROR \"cannot strip \${binary}\")
        endif()
    endforeach()
")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorlin)
set(CPACK_PACKAGE_VENDOR Ostravel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT ${QUORLIN_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUORLIN_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "loudness leveller for voice as VST3, LV2, LADSPA and standalone program")
set(CPACK_PACKAGE_DESCRIPTION "Quorlin is a stereo upward compressor with lookahead for voice, podcasts
and stems: it lifts the passages below a threshold toward it by a slowly
moving boost and leaves loud passages alone. One sensitivity control sets
the threshold, the ratio and the make-up gain; a gate keeps room noise and
breaths down.

The package holds the VST3, LV2 and LADSPA plug-ins, the standalone program
(quorlin), which levels a live input through ALSA or JACK, and quorlin-host,
which levels audio files from the shell and reports their loudness. With
PipeWire, quorlin-microphone turns on a levelled microphone input for the
current user: a filter chain of the LADSPA plug-in, shipped as an example
in /usr/share/quorlin.")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "pipewire, pipewire-bin")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES OFF)
include(CPack)
