// Cuts frames out of arbitrary received bytes and decodes each as a reply to every request kind.
#include "zq_modbus/frame.hpp"

#include <cstddef>
#include <cstdint>

using namespace zq_modbus::frame;

// The results are ignored; what matters is that arbitrary bytes pass through both functions
// without a crash or a sanitizer report.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> received(data, data + size);
    const FunctionCode functions[] = {
        FunctionCode::ReadCoils,
        FunctionCode::ReadDiscreteInputs,
        FunctionCode::ReadHoldingRegisters,
        FunctionCode::ReadInputRegisters,
        FunctionCode::WriteSingleCoil,
        FunctionCode::WriteSingleRegister,
        FunctionCode::WriteMultipleCoils,
        FunctionCode::WriteMultipleRegisters,
    };
    // Ends because each frame taken shortens the buffer, until the rest is incomplete or
    // malformed.
    for (;;) {
        auto frame = take_frame(received);
        if (!frame || !*frame) break;
        for (auto function : functions) {
            // Using the transaction number as the requested count lets the input choose it, from 0
            // to 65535.
            std::uint16_t count = (*frame)->transaction_id;
            (void)decode_reply(function, count, (*frame)->pdu);
        }
    }
    return 0;
}
