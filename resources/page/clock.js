const vv = document.querySelector("video");
if (vv) {
  const clock = (s) => isFinite(s) ? String(Math.floor(s / 60)).padStart(2, "0") + ":" + String(Math.floor(s % 60)).padStart(2, "0") : "--:--";
  const media = new URLSearchParams(location.search).get("media");
  const base = /^[0-9a-f]{32}$/.test(media || "") ? "/media/" + media : null;
  vv.muted = true;
  vv.autoplay = true;
  vv.src = base || "{%DEMO_CLIP_URL%}#t=3";
  vv.play().catch(() => {});
  setInterval(() => {
    const span = document.getElementById("playclock");
    const duration = isNaN(vv.duration) ? 0 : vv.duration;
    if (span) span.textContent = clock(vv.currentTime) + " / " + clock(duration) + " · " + (vv.paused ? "PAUSED" : "PLAYING");
  }, 250);
  const alive = new URLSearchParams(location.search).get("alive");
  if (/^[0-9a-f]{32}$/.test(alive || "") && window.EventSource) {
    const stream = new EventSource("/media/" + alive + "/alive");
    stream.onerror = () => {
      fetch("/media/" + alive + "/list", { cache: "no-store" }).catch(() => {
        stream.close();
        if (document.getElementById("stopped")) return;
        const stopped = document.createElement("div");
        stopped.id = "stopped";
        stopped.setAttribute("role", "alert");
        stopped.textContent = "The player has stopped. Start it again to go on.";
        stopped.style.cssText = "position:absolute;left:14px;right:14px;top:14px;padding:12px 14px;border-radius:10px;background:var(--panel);color:var(--txt);border:2px solid var(--acc);z-index:6";
        document.getElementById("stage").append(stopped);
      });
    };
  }
  if (base) {
    fetch(base + "/list").then((answer) => answer.json()).then((entries) => {
      if (!Array.isArray(entries) || entries.length === 0) return;
      const label = document.querySelector("#stage .playing");
      const srcname = document.getElementById("srcname");
      const entryUrl = (i) => new URL(i === 0 ? base : base + "/" + i, location.href).href;
      const MEDIA_ERRORS = { 1: "aborted", 2: "network error", 3: "cannot be decoded", 4: "cannot be played here" };
      let current = 0;
      let direction = 1;
      let items = [];
      const name = (i) => (entries[i] && typeof entries[i].name === "string" ? entries[i].name : "");
      const show = (i) => {
        if (srcname) srcname.textContent = name(i);
        if (label) label.textContent = "▶ PLAYING " + name(i);
        items.forEach((li, k) => (k === i ? li.setAttribute("aria-current", "true") : li.removeAttribute("aria-current")));
      };
      const mark = (i, why) => {
        if (items[i]) items[i].dataset.problem = why;
      };
      const go = (i, towards) => {
        direction = towards;
        while (i >= 0 && i < entries.length && entries[i] && entries[i].problem) {
          mark(i, entries[i].problem);
          i += towards;
        }
        if (i < 0 || i >= entries.length) {
          vv.pause();
          return;
        }
        current = i;
        show(i);
        if (vv.src !== entryUrl(i)) vv.src = entryUrl(i);
        watch(i);
        captions(i, entryUrl(i));
        vv.play().catch(() => {});
      };
      const ours = () => vv.src === entryUrl(current);
      const watch = watchMedia(vv, base, entryUrl);
      const captions = subtitleTracks(vv, base);
      show(0);
      watch(0);
      captions(0, entryUrl(0));
      const none = entries.every((entry) => entry && entry.problem);
      if (entries.length < 2 && !none) return;
      vv.loop = false;
      const list = document.createElement("ol");
      list.id = "playlist";
      list.style.cssText = "position:absolute;right:14px;top:14px;max-height:45%;overflow:auto;margin:0;padding:8px 8px 8px 30px;background:#000c;color:#fff;border-radius:8px";
      items = entries.map((entry, i) => {
        const li = document.createElement("li");
        li.textContent = none ? name(i) + " (" + entry.problem + ")" : name(i);
        li.style.cursor = "pointer";
        li.onclick = () => go(i, 1);
        list.append(li);
        return li;
      });
      document.getElementById("stage").append(list);
      const bar = document.getElementById("fs");
      const prev = document.createElement("button");
      prev.id = "prev";
      prev.textContent = "⏮ Prev";
      prev.onclick = () => go(current - 1, -1);
      const next = document.createElement("button");
      next.id = "next";
      next.textContent = "Next ⏭";
      next.onclick = () => go(current + 1, 1);
      bar.after(prev, next);
      vv.addEventListener("ended", () => {
        if (ours()) go(current + 1, 1);
      });
      vv.addEventListener("error", () => {
        if (!ours()) return;
        mark(current, MEDIA_ERRORS[vv.error && vv.error.code] || "cannot be played here");
        go(current + direction, direction);
      });
      show(current);
      if (entries[0] && entries[0].problem) go(0, 1);
      else if (vv.error) {
        mark(0, MEDIA_ERRORS[vv.error.code] || "cannot be played here");
        go(1, 1);
      }
    }).catch(() => {});
  }
}
