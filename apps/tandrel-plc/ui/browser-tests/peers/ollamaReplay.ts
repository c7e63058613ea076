// A loopback server that answers Ollama's chat endpoint with a recorded answer, streamed as
// newline-delimited JSON a piece at a time, and keeps the requests it received.
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";

export interface OllamaReplay {
  // host:port, as the AI panel's endpoint field takes it.
  endpoint: string;
  requests: { model: string; stream: boolean; messages: { role: string; content: string }[] }[];
  // How many answers were streamed to their end.
  answered(): number;
  stop(): Promise<void>;
}

export async function startOllamaReplay(pieces: string[], pauseMs = 40): Promise<OllamaReplay> {
  const requests: OllamaReplay["requests"] = [];
  let answered = 0;
  const server: Server = createServer((request, response) => {
    let body = "";
    request.on("data", (chunk) => (body += chunk));
    request.on("end", async () => {
      if (request.method !== "POST" || request.url !== "/api/chat") {
        response.writeHead(404).end("not found");
        return;
      }
      const parsed = JSON.parse(body);
      requests.push(parsed);
      response.writeHead(200, { "Content-Type": "application/x-ndjson" });
      for (const piece of pieces) {
        const line = { model: parsed.model, message: { role: "assistant", content: piece }, done: false };
        response.write(`${JSON.stringify(line)}\n`);
        await new Promise((resolve) => setTimeout(resolve, pauseMs));
      }
      const last = { model: parsed.model, message: { role: "assistant", content: "" }, done: true };
      response.end(`${JSON.stringify(last)}\n`, () => (answered += 1));
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    endpoint: `127.0.0.1:${(server.address() as AddressInfo).port}`,
    requests,
    answered: () => answered,
    stop: () => new Promise((resolve) => server.close(() => resolve())),
  };
}
