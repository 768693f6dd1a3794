# Joins the base root bundle and an optional extra PEM into one file.
file(READ "${BASE}" _pem)
if(EXTRA)
  file(READ "${EXTRA}" _extra)
  string(APPEND _pem "\n${_extra}")
endif()
file(WRITE "${OUT}.tmp" "${_pem}")
file(RENAME "${OUT}.tmp" "${OUT}")
