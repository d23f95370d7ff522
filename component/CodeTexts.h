#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/win/Types.h"
#include "tessaro/interface/Codes.h"

// The program's vocabulary for the component's numbers. A code outside a
// table reads as its signed decimal.
std::string OperationName(LONG code);
std::string PhaseName(LONG code);
// The wide message for a result code, if the table has one.
std::optional<std::u16string_view> ResultMessage(LONG code);
// What ShowError shows for a code other than 0: "Error: " and the message.
std::string ErrorText(LONG code);
