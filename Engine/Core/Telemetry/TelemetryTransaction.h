// The base of telemetry transactions: reflected data objects that a report turns into text.
//
// Every transaction starts with two CStrings, the process stamp and the name of its reflected
// type; the manager fills both when the transaction is reported, so a derived class declares
// only its own fields.
//
// Entry points: the reflected base class of transactions (fields "ProcessStamp" and "TypeName",
// both CString); a transaction derives from it with KM_REFLECTED_CLASS.
#pragma once

#include "Engine/Core/Container/String.h"
#include "Engine/Core/Reflection/ReflectionMacros.h"

namespace km
{

class TelemetryTransaction : public DataContainer
{
    KM_REFLECTED_CLASS(TelemetryTransaction)
public:
    CString m_processStamp; // "<machine>-<seconds since 1970>" of the reporting process
    CString m_typeName;     // the name of the transaction's reflected type
};

} // namespace km
