// A real MCP client (the SDK's Client over its stdio transport) that starts corvane-mcp and runs
// the steps of a plan, printing one JSON document with each step's result or error.
//
//   node sdk_client.cjs PLAN.json
//   plan: {"server": path, "args": [], "steps": [{"op": "callTool", "name": ..., "arguments": {...}}, ...]}
//
// The server gets only the environment the transport passes by default (HOME, PATH, ...), as it
// would when an AI client starts it.
const fs = require('node:fs');
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');

async function main() {
  const plan = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
  const transport = new StdioClientTransport({ command: plan.server, args: plan.args || [], stderr: 'inherit' });
  const client = new Client({ name: 'corvane-tests', version: '1.0.0' });
  await client.connect(transport);
  const out = { server: client.getServerVersion(), capabilities: client.getServerCapabilities(), steps: [] };
  for (const step of plan.steps) {
    try {
      let result;
      switch (step.op) {
        case 'listTools': result = await client.listTools(); break;
        case 'callTool': result = await client.callTool({ name: step.name, arguments: step.arguments }); break;
        case 'listPrompts': result = await client.listPrompts(step.cursor ? { cursor: step.cursor } : undefined); break;
        case 'getPrompt': result = await client.getPrompt({ name: step.name }); break;
        case 'listResources': result = await client.listResources(step.cursor ? { cursor: step.cursor } : undefined); break;
        case 'readResource': result = await client.readResource({ uri: step.uri }); break;
        case 'ping': result = await client.ping(); break;
        default: throw new Error('unknown step ' + step.op);
      }
      out.steps.push({ ok: result });
    } catch (e) {
      out.steps.push({ error: { code: e.code ?? null, message: String(e.message) } });
    }
  }
  await client.close();
  process.stdout.write(JSON.stringify(out) + '\n');
}

main().catch((e) => {
  process.stderr.write('sdk_client: ' + (e && e.stack ? e.stack : e) + '\n');
  process.exit(1);
});
