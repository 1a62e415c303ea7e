import { memo, useEffect, useMemo, useRef, type KeyboardEvent, type ReactElement } from "react";
import {
  deviceKind,
  halfSize,
  layoutNetworkMap,
  linkBetween,
  mapHeight,
  mapWidth,
  packetCount,
  type DeviceEntry,
  type DeviceKind,
  type Link,
  type PlacedDevice,
} from "./layout";

const deviceGlyphs: Record<DeviceKind, ReactElement> = {
  desktop: (
    <>
      <rect x={-9} y={-8} width={18} height={12} rx={2} />
      <path d="M-4 9h8" />
      <path d="M0 4v5" />
    </>
  ),
  server: (
    <>
      <rect x={-9} y={-9} width={18} height={7} rx={2} />
      <rect x={-9} y={2} width={18} height={7} rx={2} />
      <path d="M-5.5 -5.5h.01" />
      <path d="M-5.5 5.5h.01" />
    </>
  ),
  laptop: (
    <>
      <path d="M-7 5 V-6 a2 2 0 0 1 2-2 h10 a2 2 0 0 1 2 2 V5" />
      <path d="M-10 8.5 -7 5 h14 l3 3.5 a0.8 0.8 0 0 1 -0.7 1.2 h-18.6 a0.8 0.8 0 0 1 -0.7 -1.2Z" />
    </>
  ),
  phone: (
    <>
      <rect x={-5} y={-9} width={10} height={18} rx={2} />
      <path d="M0 5.5h.01" />
    </>
  ),
};

const deviceNameHalo = {
  paintOrder: "stroke",
  stroke: "var(--background)",
  strokeWidth: 4,
  strokeLinejoin: "round",
} as const;

function statusLine(device: PlacedDevice): string {
  if (!device.node.online) return "offline";
  if (device.serving !== "") return device.serving;
  return device.node.thisDevice ? "this device" : "online";
}

function accessibleName(device: DeviceEntry): string {
  const state = `${device.node.hostname}, ${device.node.online ? "online" : "offline"}`;
  return device.serving === "" ? state : `${state}, serving ${device.serving}`;
}

function DeviceNode({ device, onOpen }: { device: PlacedDevice; onOpen: (hostname: string) => void }) {
  const mine = device.node.thisDevice;
  const online = device.node.online;
  const half = halfSize(device);
  const size = half * 2;
  const open = () => onOpen(device.node.hostname);
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      open();
    }
  };
  return (
    <g
      role="button"
      tabIndex={0}
      aria-label={accessibleName(device)}
      className="network-device outline-none [&:focus-visible>.network-device-square]:[stroke-opacity:1] [&:focus-visible>.network-device-square]:[stroke:var(--text)] [&:hover>.network-device-square]:[fill:var(--surface-raised)]"
      transform={`translate(${device.x} ${device.y})`}
      style={{ cursor: "pointer", opacity: online ? 1 : 0.5 }}
      onClick={open}
      onKeyDown={onKeyDown}
    >
      <rect
        className="network-device-square"
        x={-half}
        y={-half}
        width={size}
        height={size}
        rx={14}
        fill="var(--background)"
        stroke={online ? "var(--violet)" : "var(--border)"}
        strokeOpacity={online ? (mine ? 0.9 : 0.6) : 1}
        strokeWidth={mine ? 2 : 1.4}
      />
      <g
        stroke={online ? "var(--violet)" : "var(--text-faint)"}
        strokeWidth={1.5}
        strokeLinecap="round"
        strokeLinejoin="round"
        fill="none"
      >
        {deviceGlyphs[deviceKind(device.node.hostname)]}
      </g>
      <circle
        cx={half - 4}
        cy={-half + 4}
        r={4}
        fill={online ? "var(--online)" : "var(--text-faint)"}
        stroke="var(--background)"
        strokeWidth={2}
      />
      <text
        y={half + 17}
        textAnchor="middle"
        dominantBaseline="middle"
        fontSize={13}
        fontWeight={500}
        fill={online ? "var(--text)" : "var(--text-faint)"}
        style={deviceNameHalo}
      >
        {device.node.hostname}
      </text>
      <text
        y={half + 32}
        textAnchor="middle"
        dominantBaseline="middle"
        fontSize={11}
        fill="var(--text-faint)"
        style={deviceNameHalo}
      >
        {statusLine(device)}
      </text>
    </g>
  );
}

interface Packet {
  link: number;
  outward: boolean;
  speed: number;
  travelled: number;
}

function prefersReducedMotion(): boolean {
  try {
    return window.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false;
  } catch {
    return false;
  }
}

/**
 * Moves the packets along the links of the online devices. Positions go
 * straight into the packet elements, so the page never re-renders for them.
 */
function startPackets(elements: (SVGGElement | null)[], links: Link[]): () => void {
  const packets: Packet[] = elements.map((_, n) => ({
    link: n % links.length,
    outward: n % 2 === 0,
    speed: 90 + (n % 3) * 30,
    travelled: (n * 37) % 100,
  }));
  const lengthOf = (link: Link) => Math.hypot(link.x2 - link.x1, link.y2 - link.y1);
  let previous: number | null = null;
  let frame = 0;
  const step = (now: number) => {
    const dt = previous === null ? 0 : Math.min(0.05, (now - previous) / 1000);
    previous = now;
    if (document.visibilityState === "visible") {
      packets.forEach((packet, n) => {
        let link = links[packet.link]!;
        let length = lengthOf(link);
        packet.travelled += packet.speed * dt;
        if (packet.travelled >= length) {
          packet.link = Math.floor(Math.random() * links.length);
          packet.outward = Math.random() < 0.5;
          packet.travelled = 0;
          link = links[packet.link]!;
          length = lengthOf(link);
        }
        const p = Math.min(1, packet.travelled / Math.max(length, 1));
        const f = packet.outward ? p : 1 - p;
        const x = (link.x1 + (link.x2 - link.x1) * f).toFixed(2);
        const y = (link.y1 + (link.y2 - link.y1) * f).toFixed(2);
        elements[n]?.setAttribute("transform", `translate(${x} ${y})`);
      });
    }
    frame = requestAnimationFrame(step);
  };
  frame = requestAnimationFrame(step);
  return () => cancelAnimationFrame(frame);
}

export const NetworkMap = memo(function NetworkMap({
  devices,
  onOpen,
}: {
  devices: DeviceEntry[];
  onOpen: (hostname: string) => void;
}) {
  const { placed, labels } = useMemo(() => layoutNetworkMap(devices), [devices]);
  const centre = placed[0];
  const others = useMemo(() => placed.slice(1), [placed]);
  const links = useMemo(
    () => (centre ? others.map((device) => ({ device, link: linkBetween(centre, device) })) : []),
    [centre, others],
  );
  const onlineLinks = useMemo(
    () => links.flatMap(({ device, link }) => (device.node.online && link !== null ? [link] : [])),
    [links],
  );
  const packetElements = useRef<(SVGGElement | null)[]>([]);

  useEffect(() => {
    if (onlineLinks.length === 0 || prefersReducedMotion()) return;
    return startPackets(packetElements.current.slice(0, packetCount), onlineLinks);
  }, [onlineLinks]);

  return (
    <svg
      viewBox={`0 0 ${mapWidth} ${mapHeight}`}
      role="group"
      aria-label="Your devices as a network"
      className="no-select block h-full w-full"
      fill="none"
    >
      {labels.map((label) => (
        <text
          key={label.group}
          x={label.x}
          y={label.y}
          textAnchor={label.anchor}
          dominantBaseline="middle"
          fill="var(--text-faint)"
          fontWeight={500}
          fontSize={11}
          fontFamily="var(--mono)"
          letterSpacing="0.08em"
          style={{ textTransform: "uppercase" }}
        >
          {label.group}
        </text>
      ))}
      {links.map(
        ({ device, link }) =>
          link && (
            <line
              key={`link-${device.node.hostname}`}
              x1={link.x1}
              y1={link.y1}
              x2={link.x2}
              y2={link.y2}
            stroke={device.node.online ? "var(--violet)" : "var(--border)"}
            strokeOpacity={device.node.online ? 0.45 : 0.9}
            strokeDasharray={device.node.online ? undefined : "3 5"}
              strokeWidth={1.2}
            />
          ),
      )}
      {onlineLinks.length > 0 &&
        Array.from({ length: packetCount }, (_, n) => (
          <g
            key={`packet-${n}`}
            data-testid="packet"
            ref={(element) => {
              packetElements.current[n] = element;
            }}
            transform="translate(-100 -100)"
          >
            <circle r={5} fill="var(--violet)" fillOpacity={0.22} />
            <circle r={1.8} fill="var(--violet)" />
          </g>
        ))}
      {placed.map((device) => (
        <DeviceNode key={device.node.hostname} device={device} onOpen={onOpen} />
      ))}
    </svg>
  );
});
