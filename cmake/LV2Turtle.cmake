# Mends the turtle files the framework's LV2 helper wrote into the bundle.
#
# usage: cmake -DBUNDLE=<Quorlin.lv2> -DURI=<plug-in URI> -P LV2Turtle.cmake
#
# - The maintainer record names an empty web and mail address as "<>", which a
#   host resolves to the path of dsp.ttl and shows as the maker's home page:
#   those two lines go.
# - The two atom ports carry the parameters' messages; a host that only
#   routes audio (a desktop's filter chain) leaves them unconnected, and the
#   module (formats/LV2PortGuard.cpp) then processes with the current
#   parameter values: both are marked lv2:connectionOptional.
# - The manifest lists a preset "Default" that selects program 0, which
#   changes nothing: a host would offer it as a way back to the defaults. It
#   goes; the plug-in has no programs.
# - The editor's description swaps a feature and an extension: ui:noUserResize
#   is a feature the editor may be given, opts:interface data it offers.
# - The plug-in is declared a plain lv2:Plugin, which hosts list under no
#   category, and the maximum block length it cannot start without is only a
#   supported option: quorlin.ttl, which the manifest points to, declares it a
#   compressor (and the project its maintainer and release belong to) and
#   makes that option a required one.
# Running it again on a mended bundle changes nothing.
foreach(var BUNDLE URI)
    if(NOT DEFINED ${var})
        message(FATAL_ERROR "LV2Turtle.cmake needs -D${var}=...")
    endif()
endforeach()

set(dsp "${BUNDLE}/dsp.ttl")
set(manifest "${BUNDLE}/manifest.ttl")

file(READ "${dsp}" text)
string(REGEX REPLACE "\n[ \t]*foaf:(homepage|mbox) <> ;" "" text "${text}")
string(REGEX REPLACE "(lv2:symbol \"(in|out)\" ;)\n\t\tlv2:portProperty lv2:connectionOptional ;" "\\1" text "${text}")
string(REGEX REPLACE "(lv2:symbol \"(in|out)\" ;)" "\\1\n\t\tlv2:portProperty lv2:connectionOptional ;" text "${text}")
file(WRITE "${dsp}" "${text}")

set(ui "${BUNDLE}/ui.ttl")
file(READ "${ui}" text)
string(REGEX REPLACE "(lv2:extensionData[^;]*)\n[ \t]*ui:noUserResize ," "\\1" text "${text}")
string(REGEX REPLACE "(lv2:optionalFeature[^;]*)\n[ \t]*opts:interface ," "\\1" text "${text}")
file(WRITE "${ui}" "${text}")

file(WRITE "${BUNDLE}/quorlin.ttl"
"@prefix bufs: <http://lv2plug.in/ns/ext/buf-size#> .
@prefix doap: <http://usefulinc.com/ns/doap#> .
@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .
@prefix opts: <http://lv2plug.in/ns/ext/options#> .

<${URI}>
	a lv2:CompressorPlugin , doap:Project ;
	opts:requiredOption bufs:maxBlockLength .
")

file(READ "${manifest}" text)
string(REGEX REPLACE "\n<[^>\n]*:preset[0-9]+>\n[^\n]*pset:Preset[^.]*[]] [.]\n" "\n" text "${text}")
string(FIND "${text}" "<quorlin.ttl>" found)

if(found EQUAL -1)
    string(APPEND text "
<${URI}>
	rdfs:seeAlso <quorlin.ttl> .
")
endif()

file(WRITE "${manifest}" "${text}")
