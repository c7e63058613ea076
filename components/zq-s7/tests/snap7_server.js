// A real S7 server for the client tests: inputs, outputs and markers of 64 bytes each on a free
// loopback port. Prints "READY <port>", then answers lines on standard input:
//   get <area> <start> <count>   -> the bytes as hex, from the server's own memory
//   set <area> <start> <hex>     -> "ok" after storing the bytes
// where <area> is one of inputs, outputs, markers.
'use strict';
const net = require('net');
const readline = require('readline');
const snap7 = require('node-snap7');

const server = new snap7.S7Server();
const areas = {
  inputs: server.srvAreaPE,
  outputs: server.srvAreaPA,
  markers: server.srvAreaMK,
};
for (const code of Object.values(areas)) {
  server.RegisterArea(code, Buffer.alloc(64));
}

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

async function start() {
  // The port is free when probed; another process may take it before the server binds, so try
  // a few times.
  for (let attempt = 0; attempt < 20; attempt += 1) {
    const port = await freePort();
    server.SetParam(server.LocalPort, port);
    if (server.StartTo('127.0.0.1') !== false) return port;
  }
  throw new Error('no free port for the S7 server');
}

start().then((port) => {
  process.stdout.write(`READY ${port}\n`);
  const lines = readline.createInterface({ input: process.stdin });
  lines.on('line', (line) => {
    const [verb, area, start, arg] = line.trim().split(/\s+/);
    const code = areas[area];
    const memory = server.GetArea(code);
    const offset = Number(start);
    if (verb === 'get') {
      process.stdout.write(memory.subarray(offset, offset + Number(arg)).toString('hex') + '\n');
    } else if (verb === 'set') {
      Buffer.from(arg, 'hex').copy(memory, offset);
      server.SetArea(code, memory);
      process.stdout.write('ok\n');
    }
  });
  lines.on('close', () => {
    server.Stop();
    process.exit(0);
  });
}, (error) => {
  process.stderr.write(`${error.message}\n`);
  process.exit(1);
});
