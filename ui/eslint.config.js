// Lint for the page: TypeScript and React hook rules, no import loops, and the
// layering that every screen shares:
// - a feature imports another feature only through that feature's index file;
// - app/ imports features only through their index files;
// - the foundation (agent client, bridge, store, transcript, problems, look, kit)
//   imports no feature and nothing from app/.
import { readdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import js from "@eslint/js";
import globals from "globals";
import tseslint from "typescript-eslint";
import reactHooks from "eslint-plugin-react-hooks";
import { importX } from "eslint-plugin-import-x";
import { createTypeScriptImportResolver } from "eslint-import-resolver-typescript";

const here = fileURLToPath(new URL(".", import.meta.url));

function featureFolders() {
  try {
    return readdirSync(new URL("./src/features", import.meta.url), { withFileTypes: true })
      .filter((entry) => entry.isDirectory())
      .map((entry) => entry.name);
  } catch {
    return [];
  }
}

const featureIndexes = ["src/features/*/index.ts", "src/features/*/index.tsx"];
const foundation = [
  "src/agent",
  "src/bridge",
  "src/store",
  "src/transcript",
  "src/problems",
  "src/look",
  "src/kit",
];

const zones = [
  ...featureFolders().map((name) => ({
    target: `src/features/${name}`,
    from: "src/features/**",
    except: [`src/features/${name}/**`, ...featureIndexes],
    message: "Another feature is imported through its index.ts only.",
  })),
  {
    target: "src/app",
    from: "src/features/**",
    except: featureIndexes,
    message: "app/ imports a feature through its index.ts only.",
  },
  {
    target: "src/store/slices/*",
    from: "src/store/slices/*",
    message: "A slice imports the store's types and shared helpers, never another slice.",
  },
  {
    target: "src/store/state",
    from: ["src/store/slices", "src/store/shared.ts", "src/store/index.ts"],
    message: "The store's state types import no slice code.",
  },
  ...foundation.map((target) => ({
    target,
    from: ["src/features", "src/app"],
    message: "The foundation imports no feature and nothing from app/.",
  })),
];

export default tseslint.config(
  { ignores: ["dist/", "test-artifacts/", "node_modules/"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ["**/*.{ts,tsx}"],
    languageOptions: {
      ecmaVersion: 2022,
      globals: { ...globals.browser },
    },
    plugins: { "import-x": importX, "react-hooks": reactHooks },
    settings: {
      ...importX.flatConfigs.typescript.settings,
      "import-x/resolver-next": [createTypeScriptImportResolver({ project: `${here}tsconfig.json` })],
    },
    rules: {
      ...reactHooks.configs.recommended.rules,
      "import-x/no-cycle": ["error", { includeTypes: true }],
      "import-x/no-restricted-paths": ["error", { basePath: here, zones }],
      "import-x/no-self-import": "error",
      "import-x/no-useless-path-segments": "error",
    },
  },
  {
    files: ["tests/**/*.ts", "*.config.{ts,js}"],
    languageOptions: { globals: { ...globals.node } },
  },
);
