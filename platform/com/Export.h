#pragma once
// The COM runtime is one shared library that the program, every server
// library and any other client load, so that whoever frees a string or an
// array frees it with the allocator that made it. Only what is marked here is
// exported from it. The OLE Automation calls are C functions, callable from
// a client written in any language.
#define COM_API __attribute__((visibility("default")))
#define COM_C_API extern "C" COM_API
