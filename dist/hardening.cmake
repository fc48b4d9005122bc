# Debian's hardening flags, as dpkg-buildflags gives them with hardening=+all: stack
# protector, fortified libc calls, format checks, full RELRO and BIND_NOW (PIE is the
# compiler's default on Debian, and Qt asks for position-independent code anyway).
# Debug builds, where fortify cannot work without optimisation, and fuzz builds go without.
option(CORVANE_HARDENING "Build with Debian's hardening flags (dpkg-buildflags)" ON)
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(CORVANE_HARDENING AND DPKG_BUILDFLAGS AND NOT CORVANE_FUZZ
   AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    # The build type chooses optimisation and debug information; source paths stay as
    # they are, for the debugger.
    list(FILTER flags EXCLUDE REGEX "^-(g|O.*|f(file|debug|macro)-prefix-map=.*)$")
    set(hardening_${kind} ${flags})
  endforeach()
  if(NOT "-Wl,-z,now" IN_LIST hardening_LDFLAGS)
    list(APPEND hardening_LDFLAGS -Wl,-z,now)
  endif()
  # Kept in the cache for the package check, which cannot see fortify in a binary whose
  # calls have no size the compiler knows.
  set(CORVANE_HARDENING_FLAGS ${hardening_CPPFLAGS} ${hardening_CXXFLAGS} ${hardening_LDFLAGS}
      CACHE INTERNAL "")
  add_compile_options(${hardening_CPPFLAGS} ${hardening_CXXFLAGS})
  add_link_options(${hardening_LDFLAGS})
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
else()
  unset(CORVANE_HARDENING_FLAGS CACHE)
endif()
