#pragma once
// The OpenCL C++ bindings as the program uses them: OpenCL 1.2 calls (every device the program
// meets offers them), no exceptions (each call reports its status).

#ifndef CL_HPP_TARGET_OPENCL_VERSION
#define CL_HPP_TARGET_OPENCL_VERSION 120
#endif
#ifndef CL_HPP_MINIMUM_OPENCL_VERSION
#define CL_HPP_MINIMUM_OPENCL_VERSION 120
#endif
#include <CL/opencl.hpp>
