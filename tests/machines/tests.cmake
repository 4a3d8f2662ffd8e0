include(${dir}/enterprise/tests.cmake)
