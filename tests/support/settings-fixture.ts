// A realistic fake-agent state for the settings pages: several spaces, company and personal
// machines with grants, a shared sessions policy, ports, tool servers in every state, registry
// entries, gateway models and keys, and a machine with two graphics cards.

const minutesAgo = (minutes: number) => new Date(Date.now() - minutes * 60_000).toISOString();

export const registryServers = [
  {
    name: "io.github.acme/search",
    title: "Acme search",
    version: "1.4.2",
    publisher: "acme",
    description: "Searches your company wiki, tickets and chat in one place. <b>Not</b> markup: shown as written.",
    options: [
      {
        index: 0,
        kind: "package",
        registryType: "npm",
        identifier: "@acme/search-mcp",
        supported: true,
        installCommand: "npm install @acme/search-mcp@1.4.2",
        command: "search-mcp",
        arguments: ["--stdio"],
        environment: [{ name: "ACME_TOKEN", required: true, secret: true, description: "an API token from acme.dev" }],
      },
      { index: 1, kind: "remote", transport: "streamable-http", url: "https://mcp.acme.dev/mcp", supported: true },
      { index: 2, kind: "package", registryType: "pypi", identifier: "acme-search", supported: false, refusal: "Python packages are not supported yet" },
    ],
  },
  {
    name: "io.github.zoe/notes",
    title: "Zoë’s notes",
    version: "0.3.0",
    publisher: "",
    description: "Full-text search over a folder of Markdown notes.",
    options: [{ index: 0, kind: "package", supported: true, installCommand: "uv tool install zoe-notes==0.3.0", command: "zoe-notes", arguments: [] }],
  },
];

export const settingsState = {
  spaces: [
    { user: "zoe", name: "Zoë Lefèvre", inUse: true, devices: 3, openSessions: [] },
    { user: "orvel-lab", name: "Orvel Lab", inUse: true, devices: 12, openSessions: [{ title: "Fix the flaky upload test", agent: "claude-code", node: "lab-gpu-01" }] },
    { user: "family", name: "", inUse: false, devices: 1, openSessions: [] },
  ],
  accessList: { live: true, privacy: "open", assignedTo: "Zoë Lefèvre", people: 0 },
  access: {
    spaces: [
      {
        spaceId: "s-lab",
        name: "Orvel Lab",
        role: "admin",
        rules: { defaultPreset: "operator", membersMayShare: true },
        members: [
          { userId: "u-zoe", name: "Zoë Lefèvre", role: "admin" },
          { userId: "u-max", name: "Max Okafor", role: "member" },
          { userId: "u-ana", name: "Ana Sørensen", role: "member" },
        ],
      },
    ],
    devices: [
      { nodeId: "n-laptop", name: "zoe-laptop", personal: true, spaceId: "", spaceName: "", grants: [] },
      {
        nodeId: "n-gpu",
        name: "lab-gpu-01",
        personal: false,
        spaceId: "s-lab",
        spaceName: "Orvel Lab",
        assignedUserId: "u-max",
        privacy: "open",
        grants: [
          { id: "g1", subjectKind: "person", subjectId: "u-ana", resource: null, permissions: ["terminal", "agents"], expiresAt: "" },
          { id: "g2", subjectKind: "space", subjectId: "s-lab", resource: { kind: "folder", name: "/srv/datasets" }, permissions: ["storage.read"], expiresAt: "2031-05-01T17:00:00Z" },
        ],
      },
    ],
  },
  sessionsOverview: {
    policy: {
      enabled: true,
      agents: ["claude-code"],
      terminalAllowed: false,
      workspaceRoots: ["~/code/quillmar", "/srv/checkouts/Ölprojekt-with-a-rather-long-folder-name"],
      autoApproveFromRemote: false,
      guestAccount: "quillmar-guest",
      approvals: "commands",
    },
    devices: [
      {
        node: "local",
        thisDevice: true,
        online: true,
        supported: true,
        enabled: true,
        remoteAvailable: true,
        agents: ["claude-code"],
        sessions: [
          { identifier: "s1", kind: "agent", agent: "claude-code", state: "running", workspace: "~/code/quillmar" },
          { identifier: "s2", kind: "terminal", agent: "shell", state: "ended", workspace: "~" },
        ],
      },
    ],
  },
  tunnels: {
    published: [
      { port: 3000, label: "staging preview" },
      { port: 8443, label: "" },
    ],
    offered: [
      { identifier: "published:3000", port: 3000, label: "staging preview" },
      { identifier: "session:s1:5173", port: 5173, label: "vite dev server in quillmar" },
    ],
    forwards: [{ node: "nas-box", forwardable: "published:9000", label: "grafana", localPort: 41001, url: "http://127.0.0.1:41001", connections: 1 }],
    fleet: [],
  },
  integrations: [
    { identifier: "claude-code", displayName: "Claude Code", installed: true, agentSessions: true },
    { identifier: "codex", displayName: "Codex", installed: true, agentSessions: true },
    { identifier: "opencode", displayName: "OpenCode", installed: false },
  ],
  toolServers: [
    { identifier: "files", displayName: "Files", origin: "curated", running: true, listed: true, toolCount: 6, installed: true, shared: true, transport: { type: "stdio", command: "quillmar", arguments: ["mcp", "files"] } },
    {
      identifier: "io.github.acme/search",
      displayName: "Acme search",
      origin: "registry",
      unverified: true,
      publisher: "acme",
      package: { registryType: "npm", identifier: "@acme/search-mcp", version: "1.4.2" },
      installed: false,
      removable: true,
      licence: "MIT",
      installPlan: { available: true, steps: [{ display: "npm install --prefix ~/.quillmar/tools @acme/search-mcp@1.4.2" }] },
      transport: { type: "stdio", command: "search-mcp", arguments: ["--stdio"] },
    },
    {
      identifier: "notes",
      displayName: "Notes search",
      origin: "custom",
      installed: true,
      enabled: true,
      state: "failed",
      failureReason: "exited with status 127: notes-mcp: command not found",
      removable: true,
      transport: { type: "stdio", command: "/usr/local/bin/notes-mcp", arguments: ["--db", "~/notes.db"] },
    },
    { identifier: "wiki", displayName: "Team wiki", origin: "imported", installed: true, enabled: false, removable: true, transport: { type: "http", url: "https://wiki.example.com/mcp" } },
  ],
  fleetToolServers: [
    { hostname: "zoe-laptop", computer: "Zoë’s laptop", identifier: "git", displayName: "Git", toolCount: 12, online: true },
    { hostname: "nas-box", identifier: "photos", displayName: "Photo library", toolCount: 1, online: false },
  ],
  registryServers,
  gatewayModels: {
    models: [
      { name: "qwen3:8b", node: "studio", runtime: "ollama", runtimeDisplayName: "Ollama", model: "qwen3:8b", thisDevice: true, dialects: ["openai-chat", "openai-completions", "anthropic-messages"] },
      { name: "gemma-3-12b", node: "zoe-laptop", runtime: "lmstudio", runtimeDisplayName: "LM Studio", model: "gemma-3-12b", dialects: ["openai-chat", "openai-responses"] },
    ],
  },
  gatewayKeys: [
    { identifier: "k1", label: "Continue in VS Code", scopes: ["models"], defaultModel: "", lastUsedAt: minutesAgo(12) },
    { identifier: "k2", label: "Claude Code on zoe-laptop", scopes: ["models", "tools"], defaultModel: "qwen3:8b", lastUsedAt: minutesAgo(60 * 30), integration: "claude-code" },
    { identifier: "k3", label: "Old dashboard script", scopes: ["models", "fleet"], defaultModel: "", lastUsedAt: "", expired: true },
    { identifier: "k4", label: "Revoked", scopes: ["models"], revoked: true },
  ],
  telemetry: {
    gpus: [
      { index: 0, name: "NVIDIA GeForce RTX 4090", utilizationPercent: 62.4, memoryUsedGigabytes: 20.6, memoryTotalGigabytes: 24, powerDrawWatts: 312.7, powerLimitWatts: 450, fanSpeedPercent: 48, temperatureCelsius: 81, selected: true },
      { index: 1, name: "NVIDIA RTX A6000", utilizationPercent: 0, memoryUsedGigabytes: 0.4, memoryTotalGigabytes: 48, temperatureCelsius: 34, selected: false },
    ],
    selectedGpuIndices: [0],
  },
};

/** The setup record with this machine's graphics, merged into the fake agent's own setup. */
export const graphics = {
  detectedVendor: "NVIDIA",
  detectedDriverVersion: "535.183.01",
  minimumDriverVersion: "550",
  driverSatisfiesMinimum: false,
  vulkanLoaderPresent: true,
  nativeBackend: "cuda",
  selectedBackends: { chat: "cuda", coding: "cuda", image: "vulkan", voice: "cpu", speechToText: "cuda" },
  nativeBackends: {},
  remediation: {
    tier: "driver",
    summary: "Update the NVIDIA driver to 550 or newer for the CUDA builds.",
    requiresElevation: true,
    requiresRestart: true,
    packageManagerCommand: "sudo apt install nvidia-driver-550",
  },
};
