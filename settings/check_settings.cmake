# Checks of the program's built-in settings, made when configuring so that a
# mistyped value stops the configure with the variable's name instead of
# compiling into a program that silently misses the service. Every bad
# setting is reported before the configure stops.

# quelt_byte_setting(<cache variable> <out variable>): a decimal byte value,
# 0 to 255. Leading zeros are dropped: C++ would read 0167 as octal.
function(quelt_byte_setting var out)
  set(value "${${var}}")
  if(value MATCHES "^0*([0-9]+)$")
    set(digits "${CMAKE_MATCH_1}")
    string(LENGTH "${digits}" length)
    if(length LESS_EQUAL 3 AND digits LESS_EQUAL 255)
      set(${out} "${digits}" PARENT_SCOPE)
      return()
    endif()
  endif()
  message(SEND_ERROR "${var}=\"${value}\" is not a byte value: write it in decimal, 0 to 255")
  set(quelt_settings_bad TRUE PARENT_SCOPE)
endfunction()

# quelt_trust_anchors_setting(<cache variable>): an existing PEM file with
# at least one certificate.
function(quelt_trust_anchors_setting var)
  set(file "${${var}}")
  if(NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
    message(SEND_ERROR "${var}=\"${file}\": no such file")
    set(quelt_settings_bad TRUE PARENT_SCOPE)
    return()
  endif()
  file(STRINGS "${file}" begin LIMIT_COUNT 1 REGEX "^-----BEGIN CERTIFICATE-----")
  if(NOT begin)
    message(SEND_ERROR "${var}=\"${file}\" holds no certificate (no line \"-----BEGIN CERTIFICATE-----\")")
    set(quelt_settings_bad TRUE PARENT_SCOPE)
  endif()
endfunction()

# quelt_service_domain_setting(<cache variable>): the suffix after the
# region code, which starts with its dot.
function(quelt_service_domain_setting var)
  if(NOT "${${var}}" MATCHES "^\\.[^.]")
    message(SEND_ERROR "${var}=\"${${var}}\" must start with a dot and the domain name, as in .servicos.quelt.com.br")
    set(quelt_settings_bad TRUE PARENT_SCOPE)
  endif()
endfunction()
