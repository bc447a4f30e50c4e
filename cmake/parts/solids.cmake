# The shared solid builder in tools/ makes g_solid geometry.
target_link_libraries(tools PUBLIC g_solid)
