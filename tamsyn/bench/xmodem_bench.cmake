# Benchmark of the serial receive: one 326 KB image by XMODEM-CRC over a pseudo-terminal pair,
# our receiver against lrzsz's rx taking the same bytes from sx in the same run. Included once the
# whole tree is read (it needs the object model and the simulator's record writer).
add_executable(xmodem_receive_bench ${CMAKE_SOURCE_DIR}/tamsyn/bench/xmodem_receive.cpp)
target_include_directories(xmodem_receive_bench PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(xmodem_receive_bench PRIVATE tamsyn_core camsim_lib ${CMAKE_DL_LIBS})
