# The hardening flags Debian builds its packages with, for every build that
# users run or that makes the package: position-independent executables,
# stack protector, _FORTIFY_SOURCE, format checks, full RELRO with immediate
# binding. dpkg-buildflags gives them where it exists (with every hardening
# feature asked for); elsewhere the same flags are spelled out. Its -g and
# -O are left to the build type, and its -ffile-prefix-map (made for the
# folder it runs in) gives way to ours.
#
# -ffile-prefix-map rewrites the source and build folders in debug
# information, __FILE__ and assertion texts, so nothing installed names the
# folder the programs were built in.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

set(morvik_default_compile_flags
    -fstack-protector-strong -Wformat -Werror=format-security)
set(morvik_default_preprocessor_flags -Wdate-time -D_FORTIFY_SOURCE=2)
set(morvik_default_link_flags -Wl,-z,relro -Wl,-z,now)

# Prints one dpkg-buildflags value as a list, without -g, -O* and
# -ffile-prefix-map.
function(morvik_dpkg_buildflags program name out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${program} --get ${name}
    OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  separate_arguments(value UNIX_COMMAND "${value}")
  list(FILTER value EXCLUDE REGEX "^(-g.*|-O.*|-ffile-prefix-map=.*)$")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

function(morvik_hardening_flags)
  find_program(DPKG_BUILDFLAGS dpkg-buildflags)
  if(DPKG_BUILDFLAGS)
    morvik_dpkg_buildflags(${DPKG_BUILDFLAGS} CXXFLAGS compile)
    morvik_dpkg_buildflags(${DPKG_BUILDFLAGS} CPPFLAGS preprocessor)
    morvik_dpkg_buildflags(${DPKG_BUILDFLAGS} LDFLAGS link)
    set(from "dpkg-buildflags")
  else()
    set(compile ${morvik_default_compile_flags})
    set(preprocessor ${morvik_default_preprocessor_flags})
    set(link ${morvik_default_link_flags})
    set(from "built-in list")
  endif()
  # Debian's later releases add these two (where the processor has them);
  # hardening-check looks for both already.
  foreach(flag -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "MORVIK_HAS${flag}" supported)
    check_cxx_compiler_flag(${flag} ${supported})
    if(${supported} AND NOT flag IN_LIST compile)
      list(APPEND compile ${flag})
    endif()
  endforeach()
  message(STATUS "Hardening flags (${from}): ${preprocessor} ${compile} ${link}")
  add_compile_options(${preprocessor} ${compile})
  add_link_options(${link})
endfunction()

# The sanitizer and fuzzer builds are for finding faults, not for users: they
# keep their own instrumentation, and _FORTIFY_SOURCE would only warn in a
# Debug build.
if(NOT MORVIK_SANITIZE AND NOT MORVIK_FUZZ)
  morvik_hardening_flags()
endif()

add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.
                    -ffile-prefix-map=${CMAKE_BINARY_DIR}=build)
