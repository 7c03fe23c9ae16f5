const vv = document.querySelector("video");
if (vv) {
  const clock = (s) => isFinite(s) ? String(Math.floor(s / 60)).padStart(2, "0") + ":" + String(Math.floor(s % 60)).padStart(2, "0") : "--:--";
  const media = new URLSearchParams(location.search).get("media");
  vv.muted = true;
  vv.autoplay = true;
  vv.src = /^[0-9a-f]{32}$/.test(media || "") ? "/media/" + media : "{%DEMO_CLIP_URL%}#t=3";
  vv.play().catch(() => {});
  setInterval(() => {
    const span = document.getElementById("playclock");
    const duration = isNaN(vv.duration) ? 0 : vv.duration;
    if (span) span.textContent = clock(vv.currentTime) + " / " + clock(duration) + " · " + (vv.paused ? "PAUSED" : "PLAYING");
  }, 250);
}
