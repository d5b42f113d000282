# Rewrites uic's output for a form so that its style sheets are set once the
# widget tree is built (see FormStyleSheets.h):
#   cmake -DIN=<uic output> -DOUT=<header> -DROOT=<setupUi's parameter> -P DeferFormStyleSheets.cmake
file(READ "${IN}" text)
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*->setStyleSheet\\(" calls "${text}")
list(LENGTH calls count)
if(count EQUAL 0)
  message(FATAL_ERROR "${IN}: no style sheets found")
endif()
string(REGEX REPLACE "([A-Za-z_][A-Za-z0-9_]*)->setStyleSheet\\(" "FormStyleSheets::defer(\\1, " text "${text}")
string(FIND "${text}" "    } // setupUi" end)
string(FIND "${text}" "#include <QtCore/QVariant>" first_include)
if(end EQUAL -1 OR first_include EQUAL -1)
  message(FATAL_ERROR "${IN}: unexpected uic output")
endif()
string(REPLACE "    } // setupUi" "        FormStyleSheets::applyDeferred(${ROOT});\n    } // setupUi" text "${text}")
string(REPLACE "#include <QtCore/QVariant>" "#include <QtCore/QVariant>\n#include \"FormStyleSheets.h\"" text "${text}")
file(WRITE "${OUT}" "${text}")
