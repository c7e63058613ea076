// OPC UA server for the client tests: every security policy in modes None, Sign and
// SignAndEncrypt (it accepts every client certificate), anonymous and user-name logins, and the
// nodes of namespace 2 the tests read and write. Like the stricter server stacks, it refuses a
// write of a variable's value that carries a source or server timestamp with
// BadWriteNotSupported, since none of its variables grants timestamp writes. Once it accepts
// connections it writes "<port> <stall port> <drop port> <tap port> <tamper port> <replay port>
// <record port>"
// to the ports file. The
// stall port is the server's, except that it never answers a request for a session; the drop
// port is the server's until a request names the node "Memory.4040", when it closes that
// connection; the tap port is the server's, and keeps the bytes of the data value of the last
// Write request sent through it, which the String node "Tap.LastWrite" reads as hexadecimal
// bytes separated by blanks; the tamper and replay ports are the server's, except that the third
// Message chunk the server sends on a connection arrives with one byte flipped, or replaced by the
// second one; the record port is the server's, and appends every block of bytes either way to
// <ports file>.wire. It ends when its standard input ends.
//
//   node opcua_test_server.js <pki folder> <ports file>
"use strict";
const fs = require("fs");
const net = require("net");
const {
    OPCUAServer, Variant, DataType, StatusCodes, DataValue, MessageSecurityMode, SecurityPolicy,
    OPCUACertificateManager, VariantArrayType, AttributeIds, BinaryStream, RequestHeader,
    decodeExpandedNodeId, decodeNodeId, decodeString, decodeDataValue,
} = require("node-opcua");

const writeRequestBinaryId = 673;

// The bytes of the data value of the first item of a Write request, when `data` is one whole
// Message chunk carrying one (security None: the body follows the 24 header bytes in clear).
function writtenDataValue(data) {
    if (data.length < 28 || data.toString("latin1", 0, 4) !== "MSGF") return null;
    const stream = new BinaryStream(data.subarray(24, data.readUInt32LE(4)));
    if (decodeExpandedNodeId(stream).value !== writeRequestBinaryId) return null;
    new RequestHeader().decode(stream);
    if (stream.readUInt32() < 1) return null;
    decodeNodeId(stream);
    stream.readUInt32();  // attribute id
    decodeString(stream);  // index range
    const start = stream.length;
    decodeDataValue(stream);
    return stream.buffer.subarray(start, stream.length);
}

// "01 0B 00 ..."
function hexBytes(bytes) {
    return [...bytes].map((b) => b.toString(16).toUpperCase().padStart(2, "0")).join(" ");
}

// A variable that refuses value writes carrying timestamps, as one without the TimestampWrite
// access level does on the stricter stacks; that check comes before the type check.
function refuseTimestampWrites(variable) {
    const write = variable.writeAttribute.bind(variable);
    variable.writeAttribute = (context, writeValue, callback) => {
        const value = writeValue.value;
        if (writeValue.attributeId === AttributeIds.Value && value &&
            (value.sourceTimestamp || value.serverTimestamp)) {
            callback(null, StatusCodes.BadWriteNotSupported);
            return;
        }
        write(context, writeValue, callback);
    };
}

async function main() {
    const pki = process.argv[2];
    // Both stores in the test's own folder: the default user store is one folder for every
    // process of the user, whose lock parallel test servers would wait on.
    const store = (folder, acceptUnknown) => new OPCUACertificateManager({
        rootFolder: `${pki}/${folder}`, automaticallyAcceptUnknownCertificate: acceptUnknown,
    });
    const serverCertificateManager = store("server", true);
    const userCertificateManager = store("user", false);
    const server = new OPCUAServer({
        port: 0,
        hostname: "127.0.0.1",
        securityPolicies: [
            SecurityPolicy.None, SecurityPolicy.Basic128Rsa15, SecurityPolicy.Basic256,
            SecurityPolicy.Basic256Sha256, SecurityPolicy.Aes128_Sha256_RsaOaep,
            SecurityPolicy.Aes256_Sha256_RsaPss,
        ],
        securityModes: [
            MessageSecurityMode.None, MessageSecurityMode.Sign, MessageSecurityMode.SignAndEncrypt,
        ],
        allowAnonymous: true,
        serverCertificateManager,
        userCertificateManager,
        userManager: {
            isValidUser: (user, password) => user === "operator" && password === "secret",
        },
    });
    await server.initialize();
    const addressSpace = server.engine.addressSpace;
    const namespace = addressSpace.registerNamespace("urn:tandrel:opcua-test");
    const folder = namespace.addFolder(addressSpace.rootFolder.objects, { browseName: "Tandrel" });

    const plain = (name, dataType, value) => namespace.addVariable({
        componentOf: folder, nodeId: `s=${name}`, browseName: name, dataType,
        value: new Variant({
            dataType: DataType[dataType], arrayType: VariantArrayType.Scalar, value,
        }),
    });
    plain("Memory.7", "Double", 1.5);
    plain("Memory.8", "Int32", -42);
    plain("Memory.9", "String", "hello");
    plain("Memory.10", "Int64", [1, 705032704]);  // 5000000000 as [high, low]
    plain("Memory.11", "UInt32", 4000000000);
    plain("Memory.12", "Double", 2.5);
    plain("Memory.13", "Boolean", true);
    plain("Memory.14", "Float", 0.1);
    plain("Memory.15", "Byte", 200);
    plain("Memory.16", "DateTime", new Date(Date.UTC(2024, 0, 1)));
    plain("Memory.17", "Double", NaN);
    plain("Input.2.3", "Boolean", true);
    plain("Output.4", "Double", 0);
    // One node per data type a write may name, for the secured round trips.
    for (const type of ["Boolean", "Int16", "Int32", "Int64", "UInt16", "UInt32", "UInt64",
        "Float", "Double", "String"]) {
        plain(`Typed.${type}`, type, type === "String" ? "" : type === "Boolean" ? false : 0);
    }

    // A node whose every read answers Bad without a value.
    namespace.addVariable({
        componentOf: folder, nodeId: "s=Memory.66", browseName: "Memory.66", dataType: "Double",
        minimumSamplingInterval: 100,
        value: {
            timestamped_get: () => new DataValue({ statusCode: StatusCodes.BadDeviceFailure }),
        },
    });
    // A node that accepts every write with an Uncertain status.
    let uncertainValue = new Variant({ dataType: DataType.Double, value: 0 });
    namespace.addVariable({
        componentOf: folder, nodeId: "s=Output.5", browseName: "Output.5", dataType: "Double",
        minimumSamplingInterval: 100,
        value: {
            get: () => uncertainValue,
            set: (variant) => {
                uncertainValue = variant;
                return StatusCodes.UncertainInitialValue;
            },
        },
    });

    let lastWrite = "";
    namespace.addVariable({
        componentOf: folder, nodeId: "s=Tap.LastWrite", browseName: "Tap.LastWrite",
        dataType: "String",
        value: { get: () => new Variant({ dataType: DataType.String, value: lastWrite }) },
    });
    for (const variable of folder.getComponents()) refuseTimestampWrites(variable);

    await server.start();
    const port = server.endpoints[0].port;

    // A port in front of the server whose forwarding `intercept` may stop: it sees each block of
    // bytes a client sends and answers "forward", "silence" (nothing more either way) or "drop".
    const proxy = (intercept) => net.createServer((socket) => {
        const upstream = net.connect(port, "127.0.0.1");
        let silent = false;
        socket.on("error", () => upstream.destroy());
        upstream.on("error", () => socket.destroy());
        socket.on("close", () => upstream.destroy());
        socket.on("data", (data) => {
            const verdict = silent ? "silence" : intercept(data);
            if (verdict === "drop") { socket.destroy(); upstream.destroy(); }
            silent = verdict === "silence";
            if (verdict === "forward") upstream.write(data);
        });
        upstream.on("data", (data) => { if (!silent) socket.write(data); });
    });
    // Never answers a CreateSessionRequest (binary encoding id 461).
    const createSessionRequest = Buffer.from([0x01, 0x00, 0xcd, 0x01]);
    const stall = proxy((data) => data.includes(createSessionRequest) ? "silence" : "forward");
    // Closes the connection when a request names the node "Memory.4040".
    const drop = proxy((data) => data.includes("Memory.4040") ? "drop" : "forward");
    await new Promise((resolve) => drop.listen(0, "127.0.0.1", resolve));
    const tap = proxy((data) => {
        let written = null;
        try {
            written = writtenDataValue(data);
        } catch {
            // not a whole chunk: nothing to keep
        }
        if (written) lastWrite = hexBytes(written);
        return "forward";
    });
    await new Promise((resolve) => tap.listen(0, "127.0.0.1", resolve));

    // A port in front of the server that hands each whole chunk the server sends to `change`
    // with the count of Message chunks so far on that connection, and forwards what it answers.
    const chunkProxy = (change) => net.createServer((socket) => {
        const upstream = net.connect(port, "127.0.0.1");
        let pending = Buffer.alloc(0);
        let messages = 0;
        const kept = [];
        socket.on("error", () => upstream.destroy());
        upstream.on("error", () => socket.destroy());
        socket.on("close", () => upstream.destroy());
        socket.on("data", (data) => upstream.write(data));
        upstream.on("data", (data) => {
            pending = Buffer.concat([pending, data]);
            while (pending.length >= 8 && pending.length >= pending.readUInt32LE(4)) {
                const chunk = pending.subarray(0, pending.readUInt32LE(4));
                pending = pending.subarray(chunk.length);
                if (chunk.toString("latin1", 0, 3) === "MSG") messages += 1;
                kept.push(chunk);
                socket.write(change(chunk, messages, kept));
            }
        });
    });
    // The third Message chunk of each connection (the answer to the first request after the
    // session is activated) with one byte flipped.
    const tamper = chunkProxy((chunk, messages) => {
        if (messages !== 3 || chunk.toString("latin1", 0, 3) !== "MSG") return chunk;
        const changed = Buffer.from(chunk);
        changed[changed.length - 40] ^= 0x01;
        return changed;
    });
    await new Promise((resolve) => tamper.listen(0, "127.0.0.1", resolve));
    // In place of the third Message chunk, the second one again, byte for byte.
    const replay = chunkProxy((chunk, messages, kept) => {
        if (messages !== 3 || chunk.toString("latin1", 0, 3) !== "MSG") return chunk;
        return kept.filter((c) => c.toString("latin1", 0, 3) === "MSG")[1];
    });
    await new Promise((resolve) => replay.listen(0, "127.0.0.1", resolve));

    // Every byte both ways, one line per block: "C <hex>" from the client, "S <hex>" from the
    // server, appended to <ports file>.wire.
    const wireFile = `${process.argv[3]}.wire`;
    const record = (from, data) => fs.appendFileSync(wireFile, `${from} ${data.toString("hex")}\n`);
    const recorder = net.createServer((socket) => {
        const upstream = net.connect(port, "127.0.0.1");
        socket.on("error", () => upstream.destroy());
        upstream.on("error", () => socket.destroy());
        socket.on("close", () => upstream.destroy());
        socket.on("data", (data) => { record("C", data); upstream.write(data); });
        upstream.on("data", (data) => { record("S", data); socket.write(data); });
    });
    await new Promise((resolve) => recorder.listen(0, "127.0.0.1", resolve));

    stall.listen(0, "127.0.0.1", () => {
        const file = process.argv[3];
        const ports = [port, stall.address().port, drop.address().port, tap.address().port,
            tamper.address().port, replay.address().port, recorder.address().port];
        fs.writeFileSync(`${file}.tmp`, `${ports.join(" ")}\n`);
        fs.renameSync(`${file}.tmp`, file);
    });

    // Nothing of the server outlives the test process, so there is nothing to shut down cleanly.
    const stop = () => process.exit(0);
    process.on("SIGTERM", stop);
    process.on("SIGINT", stop);
    process.stdin.on("end", stop);  // the test process went away
    process.stdin.resume();
}

main().catch((error) => { console.error(error); process.exit(1); });
