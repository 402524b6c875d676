// Points where a program holds while a test widens a race there. While the
// named event TestHoldName(scope, point) exists unset, TestHold sets
// TestHeldName(scope, point) (when it exists) and waits for the first to be
// set, at most kTestHoldMs. Outside tests neither event exists, and a hold
// costs one failed open.
#pragma once

#include <windows.h>

#include <string>

constexpr DWORD kTestHoldMs = 300000;

// "<scope>.TestHold<point>" and "<scope>.TestHeldAt<point>".
std::u16string TestHoldName(const std::u16string& scope, const char16_t* point);
std::u16string TestHeldName(const std::u16string& scope, const char16_t* point);

void TestHold(const std::u16string& scope, const char16_t* point);
