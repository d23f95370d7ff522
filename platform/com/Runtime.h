#pragma once
#include "platform/com/Unknown.h"

// The per-thread COM state. Initialisation is counted per thread; classes are
// created only on a thread that initialised COM.
COM_C_API HRESULT CoInitialize(void* reserved);
COM_C_API void CoUninitialize();

// Finds the library registered for `clsid` (see Registration.h), loads it,
// asks its DllGetClassObject for a class factory and creates the object.
// A class with no registration, or whose library cannot be loaded, is
// REGDB_E_CLASSNOTREG.
COM_C_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid,
                                   void** object);

// Lets the process see each creation and stand an object of its own in front
// of what was made (a trace that writes down every call): the hook is told
// the class, the interface asked for and the result, and may replace
// `*object` (taking over the reference it held). One hook; null for none.
using CoCreateHook = void (*)(REFCLSID clsid, REFIID riid, HRESULT result, void** object);
COM_C_API void CoSetCreateHook(CoCreateHook hook);

// Puts an object into the running state: objects that are not IRunnableObject
// are running already.
COM_C_API HRESULT OleRun(IUnknown* object);

// What a server library exports.
extern "C" {
using DllGetClassObjectFunction = HRESULT (*)(REFCLSID, REFIID, void**);
}
