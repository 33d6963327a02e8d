# Mends the turtle files the framework's LV2 helper wrote into the bundle.
#
# usage: cmake -DBUNDLE=<Quorlin.lv2> -DURI=<plug-in URI> -P LV2Turtle.cmake
#
# - The maintainer record names an empty web and mail address as "<>", which a
#   host resolves to the path of dsp.ttl and shows as the maker's home page:
#   those two lines go.
# - The plug-in is declared a plain lv2:Plugin, which hosts list under no
#   category, and the maximum block length it cannot start without is only a
#   supported option: quorlin.ttl, which the manifest points to, declares it a
#   compressor and makes that option a required one.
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
file(WRITE "${dsp}" "${text}")

file(WRITE "${BUNDLE}/quorlin.ttl"
"@prefix bufs: <http://lv2plug.in/ns/ext/buf-size#> .
@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .
@prefix opts: <http://lv2plug.in/ns/ext/options#> .

<${URI}>
	a lv2:CompressorPlugin ;
	opts:requiredOption bufs:maxBlockLength .
")

file(READ "${manifest}" text)
string(FIND "${text}" "<quorlin.ttl>" found)

if(found EQUAL -1)
    file(APPEND "${manifest}" "
<${URI}>
	rdfs:seeAlso <quorlin.ttl> .
")
endif()
