# The JSON reader (included from tests/CMakeLists.txt).
