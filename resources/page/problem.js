function shellWord(info, suffix) {
  return info.quoted_base.slice(0, -1) + suffix + info.quoted_base.slice(-1);
}
function quotedNames(info) {
  return !!info && ["quoted_name", "quoted_base", "quoted_output", "command_lead"].every((key) => typeof info[key] === "string") && info.quoted_base.length > 0;
}
function watchMedia(vv, base, entryUrl, view) {
  const PLAYS_IN_MP4 = ["H.264", "HEVC", "AV1", "VP9"];
  const COPIED_SOUND = ["AAC", "Opus", "FLAC"];
  const CONTAINER_WORDS = { AVI: "AVI files", "MPEG-TS": "MPEG transport streams" };
  let state = null;
  let box = null;
  let unmute = null;
  const hide = () => {
    if (box) box.remove();
    box = null;
  };
  const dropUnmute = () => {
    if (unmute) unmute.remove();
    unmute = null;
  };
  const soundDecodes = () => ("webkitAudioDecodedByteCount" in vv ? vv.webkitAudioDecodedByteCount > 0 : "mozHasAudio" in vv ? vv.mozHasAudio : true);
  const offerSound = () => {
    const s = state;
    if (unmute || !s || !s.info || s.noSound || vv.error || vv.src !== s.url || !vv.muted || !judged(s.info, "audio") || !soundDecodes()) return;
    unmute = document.createElement("button");
    unmute.id = "unmute";
    const words = document.createElement("span");
    words.textContent = "Click for sound";
    unmute.append(iconOf("muted"), words);
    unmute.onclick = () => {
      vv.muted = false;
    };
    view.row.append(unmute);
  };
  const trackWords = (info) => {
    const words = info.tracks.map((t) => t.codec + " " + t.kind + (t.kind === "video" && t.width && t.height ? " " + t.width + "x" + t.height : "") + (t.language ? " (" + t.language + ")" : ""));
    return "Tracks: " + (words.length ? words.join(", ") : "none found (" + info.container + ")");
  };
  const command = (info, video, audio, copyVideo, copyAudio) => {
    return "ffmpeg -n -i " + info.quoted_name + " -map 0:v:0? -map 0:a:0? -sn " +
      (!video || copyVideo ? "-c:v copy" : "-c:v libx264 -crf 20 -preset medium -pix_fmt yuv420p") +
      (!audio || copyAudio ? " -c:a copy" : " -c:a aac -b:a 192k") +
      " -movflags +faststart " + info.quoted_output;
  };
  const judged = (info, kind) => {
    const tracks = info.tracks.filter((t) => t.kind === kind && !t.cover);
    return tracks.find((t) => t.default) || tracks[0] || null;
  };
  const say = (text, fix, lead) => {
    hide();
    box = document.createElement("div");
    box.id = "mediaproblem";
    box.setAttribute("role", "alert");
    const words = document.createElement("p");
    words.style.margin = "0 0 8px";
    words.textContent = text;
    const field = document.createElement("input");
    field.readOnly = true;
    field.value = fix;
    field.style.cssText = "width:100%;font-family:monospace";
    field.onfocus = () => field.select();
    const copy = document.createElement("button");
    copy.textContent = "Copy";
    let shown = null;
    const said = (text) => {
      copy.textContent = text;
      clearTimeout(shown);
      shown = setTimeout(() => {
        copy.textContent = "Copy";
      }, 2000);
    };
    copy.onclick = () => {
      field.select();
      let copied = false;
      try {
        copied = document.execCommand("copy");
      } catch (error) {
        copied = false;
      }
      if (copied) said("Copied");
      else if (navigator.clipboard && navigator.clipboard.writeText) navigator.clipboard.writeText(fix).then(() => said("Copied"), () => said("Copy failed"));
      else said("Copy failed");
    };
    const how = document.createElement("p");
    how.style.margin = "8px 0 0";
    how.textContent = "The command above converts the file: run it in the file's folder, or open the file in a desktop video player.";
    const close = document.createElement("button");
    close.id = "mediaproblemclose";
    close.textContent = "✕";
    close.setAttribute("aria-label", "Close");
    close.style.cssText = "position:absolute;right:8px;top:8px";
    close.onclick = hide;
    box.append(close, words);
    if (lead) {
      const leading = document.createElement("p");
      leading.id = "commandlead";
      leading.style.margin = "0 0 4px";
      leading.textContent = lead.trim();
      box.append(leading);
    }
    box.append(field, copy, how);
    view.show(box);
  };
  const judge = () => {
    const s = state;
    if (!s || s.judged || !s.info) return;
    const info = s.info;
    const video = judged(info, "video");
    const audio = judged(info, "audio");
    if (s.failed) {
      s.judged = true;
      dropUnmute();
      const holds = [video && video.codec + " video", audio && audio.codec + " audio"].filter(Boolean).join(" and ");
      const what = CONTAINER_WORDS[info.container];
      const text = what ? "This browser cannot play " + what + " (" + info.name + (holds ? " holds " + holds : "") + ")." : "This browser cannot play " + info.name + (holds ? " (it holds " + holds + ")." : ".");
      say(text, command(info, video, audio, video && video.codec === "H.264", audio && (audio.codec === "AAC" || (audio.codec === "MP3" && info.container !== "AVI"))), info.command_lead);
      return;
    }
    if (!s.played) return;
    s.judged = true;
    const noPicture = !!video && vv.videoWidth === 0;
    const decoded = "webkitAudioDecodedByteCount" in vv ? vv.webkitAudioDecodedByteCount > 0 : "mozHasAudio" in vv ? vv.mozHasAudio : true;
    const noSound = !!audio && !decoded;
    if (noSound) {
      s.noSound = true;
      dropUnmute();
    }
    if ((video || audio) && (noPicture || !video) && (noSound || !audio)) view.cannotPlay();
    if (!noPicture && !noSound) return;
    let text;
    if (noPicture && noSound) text = "This browser cannot play the " + video.codec + " video or the " + audio.codec + " sound in " + info.name + ".";
    else if (noPicture) text = "This browser cannot play the " + video.codec + " video in " + info.name + (audio ? "; the sound plays." : ".");
    else text = "This browser cannot play the " + audio.codec + " sound in " + info.name + (video ? "; the picture plays without sound." : ".");
    const copyVideo = !noPicture && !!video && PLAYS_IN_MP4.includes(video.codec);
    const copyAudio = !noSound && !!audio && (COPIED_SOUND.includes(audio.codec) || (audio.codec === "MP3" && info.container !== "AVI"));
    say(text, command(info, video, audio, copyVideo, copyAudio), info.command_lead);
  };
  vv.addEventListener("loadeddata", () => {
    if (state && vv.src === state.url && state.loadedAt === null) state.loadedAt = vv.currentTime;
  });
  vv.addEventListener("timeupdate", () => {
    offerSound();
    if (state && vv.src === state.url && state.loadedAt !== null && vv.currentTime - state.loadedAt >= 1) {
      state.played = true;
      judge();
    }
  });
  vv.addEventListener("ended", () => {
    if (state && vv.src === state.url && state.loadedAt !== null) {
      state.played = true;
      judge();
    }
  });
  vv.addEventListener("error", () => {
    if (state && vv.src === state.url) {
      state.failed = true;
      dropUnmute();
      judge();
    }
  });
  vv.addEventListener("loadstart", () => {
    if (state && vv.src !== state.url) {
      state = null;
      hide();
      dropUnmute();
    }
  });
  vv.addEventListener("volumechange", () => {
    if (unmute && !vv.muted) {
      unmute.remove();
      unmute = null;
    }
  });
  return (i) => {
    hide();
    dropUnmute();
    const url = entryUrl(i);
    state = { url: url, info: null, failed: !!vv.error && vv.src === url, played: false, judged: false, loadedAt: vv.readyState >= 2 && vv.src === url ? vv.currentTime : null };
    const mine = state;
    fetch(i === 0 ? base + "/tracks" : base + "/" + i + "/tracks").then((answer) => answer.json()).then((info) => {
      if (mine !== state || !info || !Array.isArray(info.tracks) || typeof info.name !== "string" || !quotedNames(info)) return;
      mine.info = info;
      view.describe([info.name + " (" + info.type + ", " + info.size + " bytes)", trackWords(info)]);
      offerSound();
      judge();
    }).catch(() => {});
  };
}
